// Codeplug blocks for tests: ids from their two letters and data that differs
// from block to block and byte to byte, so that a misplaced piece shows.
#pragma once

#include <cstdint>
#include <vector>

#include <fdipack/fdi.h>

namespace fdipack_test {

// The block id of two letters, the first stored as the low byte: "RT" is 0x5452.
constexpr std::uint16_t BlockId(const char (&letters)[3]) {
    return static_cast<std::uint16_t>(static_cast<std::uint8_t>(letters[0]) |
                                      (static_cast<std::uint8_t>(letters[1]) << 8));
}

inline Kestrom::CodeplugBlock Block(const char (&letters)[3], std::size_t size, std::uint8_t seed = 1) {
    Kestrom::ByteVector bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(seed * 31 + i * 7 + i / 251);
    return {BlockId(letters), bytes};
}

// The data sizes of codeplug units, their length less the fixed header.
inline std::vector<std::size_t> DataSizes(const std::vector<Kestrom::ByteVector>& units, std::size_t headerSize) {
    std::vector<std::size_t> sizes;
    for (const auto& unit : units) sizes.push_back(unit.size() - headerSize);
    return sizes;
}

}  // namespace fdipack_test
