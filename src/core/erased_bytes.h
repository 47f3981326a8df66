// Erased flash reads as 0xFF. How many bytes at the start of a range are
// erased, read eight at a time while whole words are left.
#pragma once

#include <cstdint>
#include <cstring>
#include <span>

namespace Kestrom {

inline std::size_t ErasedPrefixLength(std::span<const std::uint8_t> bytes) noexcept {
    std::size_t n = 0;
    for (; n + 8 <= bytes.size(); n += 8) {
        std::uint64_t word;
        std::memcpy(&word, bytes.subspan(n, 8).data(), 8);
        if (word != ~std::uint64_t{0}) break;
    }
    while (n < bytes.size() && bytes[n] == 0xFF) ++n;
    return n;
}

inline bool IsErased(std::span<const std::uint8_t> bytes) noexcept { return ErasedPrefixLength(bytes) == bytes.size(); }

}  // namespace Kestrom
