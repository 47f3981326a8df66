/*
 * Keeps named values as text and converts them to and from lines of the form key=value. Unescape
 * undoes Escape, so a value holding newlines still takes one line in ToText and FromText gets it
 * back.
 */
#include <fdipack/fdi_errors.h>

#include <charconv>

namespace Kestrom {
namespace {

std::string Escape(std::string_view text) {
    std::string out;
    for (char c : text) {
        // The backslash is doubled so that a backslash followed by the letter n stays distinct
        // from an escaped newline.
        if (c == '\\') out += "\\\\";
        else if (c == '\n') out += "\\n";
        else out += c;
    }
    return out;
}

std::string Unescape(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A backslash at the very end has nothing to escape and is kept as it is.
        if (text[i] == '\\' && i + 1 < text.size()) {
            ++i;
            out += text[i] == 'n' ? '\n' : text[i];
        } else {
            out += text[i];
        }
    }
    return out;
}

}  // namespace

void SerializationInfo::AddValue(const std::string& key, std::int32_t value) {
    m_values[key] = std::to_string(value);
}

void SerializationInfo::AddValue(const std::string& key, const std::string& value) {
    m_values[key] = value;
}

std::optional<std::int32_t> SerializationInfo::GetInt32(const std::string& key) const {
    const auto it = m_values.find(key);
    if (it == m_values.end()) return std::nullopt;
    std::int32_t value = 0;
    const auto& text = it->second;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be one number in range: "12x", an empty text and "2147483648" all give
    // none.
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::optional<std::string> SerializationInfo::GetString(const std::string& key) const {
    const auto it = m_values.find(key);
    if (it == m_values.end()) return std::nullopt;
    return it->second;
}

std::string SerializationInfo::ToText() const {
    std::string text;
    for (const auto& [key, value] : m_values) text += Escape(key) + '=' + Escape(value) + '\n';
    return text;
}

SerializationInfo SerializationInfo::FromText(std::string_view text) {
    SerializationInfo info;
    while (!text.empty()) {
        const std::size_t newline = text.find('\n');
        const std::string_view line = text.substr(0, newline);
        // The last line may lack its newline.
        text = newline == std::string_view::npos ? std::string_view{} : text.substr(newline + 1);
        // Splits at the first '=', so a value may itself contain one.
        const std::size_t eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        // A repeated key keeps its last value.
        info.m_values[Unescape(line.substr(0, eq))] = Unescape(line.substr(eq + 1));
    }
    return info;
}

}  // namespace Kestrom
