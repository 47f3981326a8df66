/*
 * Parses JSON in two passes over the same text. The first feeds a Scanner, which keeps only the
 * depth and the place of a syntax error; the second builds the document and runs only if the first
 * accepted everything. Either kind of rejection becomes a UsageError that starts with the caller's
 * label.
 */
#include "util/json_text.h"

#include <algorithm>
#include <cstdio>

#include "util/cli_errors.h"

namespace fdipack_cli {

namespace {

using Json = nlohmann::ordered_json;

// A first pass over the text that builds nothing: it only counts nesting and
// remembers where the text stops being JSON.
class Scanner : public nlohmann::json_sax<Json> {
public:
    // Returning true tells the parser to go on; the values themselves are dropped.
    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }  // GCOVR_EXCL_LINE: JSON text holds no binary values
    bool start_object(std::size_t) override { return Enter(); }
    bool key(string_t&) override { return true; }
    bool end_object() override { return Leave(); }
    bool start_array(std::size_t) override { return Enter(); }
    bool end_array() override { return Leave(); }
    bool parse_error(std::size_t position, const std::string& lastToken, const nlohmann::detail::exception&) override {
        m_errorAt = position;
        m_lastToken = lastToken;
        return false;
    }

    bool TooDeep() const noexcept { return m_tooDeep; }
    std::size_t ErrorAt() const noexcept { return m_errorAt; }
    const std::string& LastToken() const noexcept { return m_lastToken; }

private:
    bool Enter() {
        // The 64th open level still passes and the 65th sets the flag. Returning false stops the
        // parser at once, so nothing resets the flag afterwards.
        m_tooDeep = ++m_depth > kMaxJsonDepth;
        return !m_tooDeep;
    }
    bool Leave() {
        --m_depth;
        return true;
    }

    int m_depth = 0;
    bool m_tooDeep = false;
    std::size_t m_errorAt = 0;
    std::string m_lastToken;
};

// Line and column (both from 1) of the byte before `position`, where the
// parser's report points one past the byte it stopped at.
std::string LineAndColumn(const std::string& text, std::size_t position) {
    const std::size_t at = std::min(position == 0 ? 0 : position - 1, text.size());
    const auto line = 1 + std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(at), '\n');
    const auto lineStart = text.rfind('\n', at == 0 ? std::string::npos : at - 1);
    const std::size_t column = at - (lineStart == std::string::npos ? 0 : lineStart + 1) + 1;
    return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

// The text the parser read last, short and printable.
std::string Excerpt(const std::string& token) {
    constexpr std::size_t kShown = 24;
    std::string shown;
    // Keeps the end of the token, where the parser stopped: of 30 characters the first 6 are
    // dropped.
    for (const char c : token.substr(token.size() > kShown ? token.size() - kShown : 0)) {
        // char may be signed, so bytes from 0x80 up would be negative and print as more than two
        // hex digits.
        const auto byte = static_cast<unsigned char>(c);
        // A single quote is escaped as \x27 because the message puts the excerpt between single
        // quotes.
        if (byte >= 0x20 && byte < 0x7F && c != '\'') {
            shown += c;
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            shown += escaped;
        }
    }
    return shown;
}

}  // namespace

Json ParseJsonText(const std::string& text, const std::string& label) {
    Scanner scanner;
    // The final `true` is strict mode: anything but whitespace after the document is an error.
    const bool valid = Json::sax_parse(text, &scanner, nlohmann::detail::input_format_t::json, true);
    // Has to come before the check of `valid`: stopping for depth also makes the scan fail, but
    // records no error position to report.
    if (scanner.TooDeep())
        throw UsageError(label + ": the JSON is nested deeper than " + std::to_string(kMaxJsonDepth) + " levels");
    if (!valid) {
        const std::string token = Excerpt(scanner.LastToken());
        throw UsageError(label + ": not valid JSON at " + LineAndColumn(text, scanner.ErrorAt()) +
                         (token.empty() ? "" : " (near '" + token + "')"));
    }
    return Json::parse(text);
}

}  // namespace fdipack_cli
