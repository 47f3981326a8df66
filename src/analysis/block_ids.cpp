/*
 * Turns 16-bit codeplug block ids into text and back. Both directions treat the low byte as the
 * first character, and the text form falls back to a 0x number as soon as either byte is not an
 * ASCII letter or digit.
 */
#include "analysis/block_ids.h"

#include <charconv>
#include <system_error>

#include "analysis/hex_text.h"

namespace Kestrom::Analysis {

namespace {

bool IsAsciiAlnum(std::uint8_t c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

}  // namespace

bool IsBlockIdOfCharacters(std::uint16_t id) {
    return IsAsciiAlnum(static_cast<std::uint8_t>(id & 0xFF)) && IsAsciiAlnum(static_cast<std::uint8_t>(id >> 8));
}

std::string BlockIdText(std::uint16_t id) {
    if (IsBlockIdOfCharacters(id)) return {static_cast<char>(id & 0xFF), static_cast<char>(id >> 8)};
    return HexText(id, 4);
}

std::optional<std::uint16_t> ParseBlockId(std::string_view text) {
    // Length decides first, so the two characters "0x" are themselves an id, 0x7830, not an empty
    // number.
    if (text.size() == 2) {
        return static_cast<std::uint16_t>(static_cast<std::uint8_t>(text[0]) |
                                          (static_cast<std::uint8_t>(text[1]) << 8));
    }
    if (text.size() > 2 && (text.starts_with("0x") || text.starts_with("0X"))) {
        text.remove_prefix(2);
        unsigned value = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
        // The digits must run to the end and fit 16 bits: "0x12G" and "0x1FFFF" both give nothing.
        if (error == std::errc{} && end == text.data() + text.size() && value <= 0xFFFF)
            return static_cast<std::uint16_t>(value);
    }
    return std::nullopt;
}

}  // namespace Kestrom::Analysis
