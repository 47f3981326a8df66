// Erased flash reads as 0xFF. How many bytes at the start of a range are
// erased, read 32 and then eight at a time while whole words are left.
#pragma once

#include <cstdint>
#include <cstring>
#include <span>

namespace Kestrom {

inline std::size_t ErasedPrefixLength(std::span<const std::uint8_t> bytes) noexcept {
    constexpr std::uint64_t kErased = ~std::uint64_t{0};
    std::size_t n = 0;
    for (; n + 32 <= bytes.size(); n += 32) {
        std::uint64_t words[4];
        std::memcpy(words, bytes.subspan(n, 32).data(), 32);
        if ((words[0] & words[1] & words[2] & words[3]) != kErased) break;
    }
    for (; n + 8 <= bytes.size(); n += 8) {
        std::uint64_t word;
        std::memcpy(&word, bytes.subspan(n, 8).data(), 8);
        if (word != kErased) break;
    }
    while (n < bytes.size() && bytes[n] == 0xFF) ++n;
    return n;
}

inline bool IsErased(std::span<const std::uint8_t> bytes) noexcept { return ErasedPrefixLength(bytes) == bytes.size(); }

}  // namespace Kestrom
