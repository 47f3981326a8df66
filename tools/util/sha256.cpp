/*
 * Writes the digest from Sha256 as text, high half of each byte first: 0x3F becomes "3f".
 */
#include "util/sha256.h"

namespace fdipack_cli {

std::string Sha256Hex(std::span<const std::uint8_t> bytes) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    for (const std::uint8_t byte : Sha256(bytes)) {
        text += kHex[byte >> 4];
        text += kHex[byte & 0xF];
    }
    return text;
}

}  // namespace fdipack_cli
