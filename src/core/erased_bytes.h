// Erased flash reads as 0xFF. How many bytes at the start of a range are
// erased: compared with erased bytes 256 at a time by memcmp, which the C
// library does with the widest loads the machine has, then byte by byte in the
// first chunk that differs.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <span>

namespace Kestrom {

inline constexpr std::size_t kErasedChunk = 256;

inline const std::array<std::uint8_t, kErasedChunk>& ErasedChunk() noexcept {
    static const auto chunk = [] {
        std::array<std::uint8_t, kErasedChunk> bytes{};
        bytes.fill(0xFF);
        return bytes;
    }();
    return chunk;
}

inline std::size_t ErasedPrefixLength(std::span<const std::uint8_t> bytes) noexcept {
    const auto& erased = ErasedChunk();
    std::size_t n = 0;
    while (n < bytes.size()) {
        const std::size_t length = std::min(kErasedChunk, bytes.size() - n);
        if (std::memcmp(bytes.subspan(n, length).data(), erased.data(), length) != 0) break;
        n += length;
    }
    while (n < bytes.size() && bytes[n] == 0xFF) ++n;
    return n;
}

inline bool IsErased(std::span<const std::uint8_t> bytes) noexcept { return ErasedPrefixLength(bytes) == bytes.size(); }

}  // namespace Kestrom
