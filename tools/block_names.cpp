#include "block_names.h"

#include <array>
#include <charconv>
#include <cstdio>
#include <system_error>

#include "cli_errors.h"

namespace fdipack_cli {

namespace fs = std::filesystem;

namespace {

bool IsAsciiAlnum(std::uint8_t c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

std::string HexId(std::uint16_t id) {
    std::array<char, 8> buffer{};
    std::snprintf(buffer.data(), buffer.size(), "0x%04X", id);
    return buffer.data();
}

// Whether `inner` is `outer` or lies below it; both are absolute and normal.
bool IsWithin(const fs::path& inner, const fs::path& outer) {
    auto i = inner.begin();
    for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
        if (o->empty()) continue;  // the trailing element of a path ending in '/'
        if (i == inner.end() || *i != *o) return false;
    }
    return true;
}

}  // namespace

std::string BlockIdText(std::uint16_t id) {
    const auto low = static_cast<std::uint8_t>(id & 0xFF);
    const auto high = static_cast<std::uint8_t>(id >> 8);
    if (IsAsciiAlnum(low) && IsAsciiAlnum(high)) return {static_cast<char>(low), static_cast<char>(high)};
    return HexId(id);
}

std::optional<std::uint16_t> ParseBlockId(std::string_view text) {
    if (text.size() == 2) {
        return static_cast<std::uint16_t>(static_cast<std::uint8_t>(text[0]) |
                                          (static_cast<std::uint8_t>(text[1]) << 8));
    }
    if (text.size() > 2 && (text.starts_with("0x") || text.starts_with("0X"))) {
        text.remove_prefix(2);
        unsigned value = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
        if (error == std::errc{} && end == text.data() + text.size() && value <= 0xFFFF)
            return static_cast<std::uint16_t>(value);
    }
    return std::nullopt;
}

std::string BlockFileNamer::Next(std::uint16_t id) {
    const auto low = static_cast<std::uint8_t>(id & 0xFF);
    const auto high = static_cast<std::uint8_t>(id >> 8);
    // Built by appending: GCC 12 at -O3 warns falsely on "literal" + std::string.
    std::string stem;
    if (IsAsciiAlnum(low) && IsAsciiAlnum(high)) {
        stem = BlockIdText(id);
    } else {
        stem = "id-";
        stem += HexId(id);
    }
    const int n = ++m_seen[id];
    if (n > 1) {
        stem += '-';
        stem += std::to_string(n);
    }
    return stem + ".bin";
}

fs::path FileInsideFolder(const fs::path& folder, const std::string& name) {
    const fs::path relative(name);
    const bool plain = !name.empty() && name != "." && name != ".." &&
                       name.find('/') == std::string::npos && name.find('\\') == std::string::npos &&
                       name.find('\0') == std::string::npos && relative.is_relative();
    if (!plain) throw UsageError("manifest names the file '" + name + "', which is not a plain file name in its folder");
    std::error_code ec;
    const fs::path base = fs::weakly_canonical(fs::absolute(folder, ec), ec);
    const fs::path file = fs::weakly_canonical(fs::absolute(folder / relative, ec), ec);
    if (ec || !IsWithin(file, base) || file == base)
        throw UsageError("manifest names the file '" + name + "', which leads outside its folder");
    return folder / relative;
}

}  // namespace fdipack_cli
