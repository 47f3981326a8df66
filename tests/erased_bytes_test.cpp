// The erased prefix of a range, which is compared a chunk of 256 bytes at a
// time: ranges shorter than a chunk, of whole chunks and of a chunk and a
// part, with the first written byte at each edge.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/erased_bytes.h"

namespace {

using Kestrom::ErasedPrefixLength;
using Kestrom::IsErased;

TEST(ErasedBytes, ThePrefixEndsAtTheFirstWrittenByteOrTheRangesEnd) {
    for (const std::size_t size : {0u, 1u, 255u, 256u, 257u, 300u, 512u, 600u}) {
        SCOPED_TRACE(size);
        std::vector<std::uint8_t> bytes(size, 0xFF);
        EXPECT_EQ(ErasedPrefixLength(bytes), size);
        EXPECT_TRUE(IsErased(bytes));
        for (const std::size_t written : {std::size_t{0}, size / 2, std::size_t{255}, std::size_t{256}, size - 1}) {
            if (written >= size) continue;
            SCOPED_TRACE(written);
            auto changed = bytes;
            changed[written] = 0xFE;
            EXPECT_EQ(ErasedPrefixLength(changed), written);
            EXPECT_FALSE(IsErased(changed));
        }
    }
}

// One byte with one bit cleared, at every place of ranges about the edges of
// words and of 32-byte runs, makes the range not erased.
TEST(ErasedBytes, AnyClearedBitAnywhereMakesARangeNotErased) {
    for (const std::size_t size : {1u, 7u, 8u, 9u, 31u, 32u, 33u, 40u, 63u, 64u, 65u, 95u, 856u}) {
        SCOPED_TRACE(size);
        const std::vector<std::uint8_t> bytes(size, 0xFF);
        EXPECT_TRUE(IsErased(bytes));
        for (std::size_t written = 0; written < size; ++written)
            for (const std::uint8_t value : {std::uint8_t{0x7F}, std::uint8_t{0xFE}}) {
                auto changed = bytes;
                changed[written] = value;
                EXPECT_FALSE(IsErased(changed)) << "byte " << written << " = " << int{value};
            }
    }
}

}  // namespace
