// Small byte vectors for cases that compare data: a counting pattern and a slice.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace fdipack_test {

using Bytes = std::vector<std::uint8_t>;

// first, first + 1, ... (wrapping at 256).
inline Bytes Counting(std::size_t count, std::uint8_t first = 0) {
    Bytes bytes(count);
    for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<std::uint8_t>(first + i);
    return bytes;
}

inline Bytes Slice(const Bytes& bytes, std::size_t from, std::size_t count) {
    return {bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.begin() + static_cast<std::ptrdiff_t>(from + count)};
}

}  // namespace fdipack_test
