// Byte vectors written out in hex, so that a test shows the bytes on flash.
#pragma once

#include <cctype>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace fdipack_test {

// "02 01 03 00" -> {0x02, 0x01, 0x03, 0x00}; blanks are ignored.
inline std::vector<std::uint8_t> Hex(std::string_view text) {
    std::vector<std::uint8_t> bytes;
    // The high nibble still waiting for its partner, or -1 when none is. Blanks leave it alone, so
    // "0 2" also reads as 0x02.
    int high = -1;
    for (char c : text) {
        if (std::isspace(static_cast<unsigned char>(c))) continue;
        // Any character that is no hex digit lands outside 0..15 and is refused below: 'g' gives
        // 16, '-' gives -42.
        const int nibble = std::isdigit(static_cast<unsigned char>(c))
                               ? c - '0'
                               : std::tolower(static_cast<unsigned char>(c)) - 'a' + 10;
        if (nibble < 0 || nibble > 15) throw std::invalid_argument("not a hex digit");
        if (high < 0) {
            high = nibble;
        } else {
            bytes.push_back(static_cast<std::uint8_t>(high * 16 + nibble));
            high = -1;
        }
    }
    if (high >= 0) throw std::invalid_argument("odd number of hex digits");
    return bytes;
}

// Hex reads this text back to the same bytes, since it skips the blanks and takes either case; no
// bytes give an empty string.
inline std::string ToHex(const std::vector<std::uint8_t>& bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i) text += ' ';
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 0xF];
    }
    return text;
}

}  // namespace fdipack_test
