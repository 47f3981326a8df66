#include "block_names.h"

#include <array>
#include <charconv>
#include <cstdio>
#include <system_error>

#include "util/cli_errors.h"
#include "util/file_io.h"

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
    const fs::path relative = PathFromUtf8(name);
    const std::string named = "manifest names the file " + Quoted(name);
    const bool plain = !name.empty() && name != "." && name != ".." &&
                       name.find('/') == std::string::npos && name.find('\\') == std::string::npos &&
                       name.find('\0') == std::string::npos && relative.is_relative();
    if (!plain) throw UsageError(named + ", which is not a plain file name in its folder");
    std::error_code ec;
    const fs::path base = fs::weakly_canonical(fs::absolute(folder, ec), ec);
    const fs::path file = fs::weakly_canonical(fs::absolute(folder / relative, ec), ec);
    if (ec == std::errc::too_many_symbolic_link_levels)
        throw UsageError(named + ", a symbolic link that loops");
    if (ec || !IsWithinFolder(file, base) || file == base) throw UsageError(named + ", which leads outside its folder");
    return folder / relative;
}

}  // namespace fdipack_cli
