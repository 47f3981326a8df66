// Every refusal of the validation chain says why, with the values: one row per
// refusal an opening caller can meet.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <fdipack/fdipack.h>

#include "format/fdi_traits.h"
#include "support/image_builder.h"

namespace {

using namespace Kestrom;
using Korvane::Common::Communication::Brakwell::CCustomException;
using fdipack_test::ImageBuilder;

// 64 KiB blocks carrying the given logical numbers (-1: no block header), with
// one unit header at the start of block 0, its list ending at `listEnd`.
std::vector<std::uint8_t> Numbered(std::vector<int> numbers, std::size_t listEnd = 8) {
    // `listEnd` must be at least 8, the size of the one header, or the fill below would get a
    // reversed range. At 8 the fill is empty; at 12 it writes one zero word after the header, so
    // the list ends at 12, which is no multiple of 8.
    ImageBuilder<FDI_TYPE_V2> image(static_cast<int>(numbers.size()), 65536);
    for (std::size_t k = 0; k < numbers.size(); ++k)
        if (numbers[k] >= 0) image.Block(static_cast<int>(k), static_cast<std::uint64_t>(numbers[k]));
    image.Header(0, 0, {.id = 1, .size = 1, .offset = 1});
    std::fill(image.bytes().begin() + 8, image.bytes().begin() + static_cast<std::ptrdiff_t>(listEnd), 0x00);
    return image.bytes();
}

// Blocks 0 .. n-1 carrying their own numbers; `free` ones marked as not in use.
std::vector<std::uint8_t> WithFreeBlocks(int n, std::vector<int> free) {
    ImageBuilder<FDI_TYPE_V2> image(n, 65536);
    // All blocks are marked in use first, then the free ones are written over with status 0xFF.
    // The other order would put them back in use.
    image.BlocksInUse(n);
    for (int k : free) image.Block(k, static_cast<std::uint64_t>(k), 0xFF);
    // The unit header goes into the last block, which may itself be among the free ones: its list
    // still satisfies the header-list check.
    image.Header(n - 1, 0, {.id = 1, .size = 1, .offset = 1});
    return image.bytes();
}

TEST(OpeningReasons, EachRefusalSaysWhyWithTheValues) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        const char* message;
    };
    // Messages are compared whole. When 64 KiB fails, its reason comes first and the 128 KiB one
    // follows after a semicolon; an image accepted at 64 KiB names no size. {0, 0, 1, 2} is 262144
    // bytes, two whole 128 KiB blocks, so there the second reason comes from the header list and
    // not from the length.
    const Case cases[] = {
        {"a length no block size divides", std::vector<std::uint8_t>(100000, 0xFF),
         "the image is 100000 bytes, not a multiple of 65536 or 131072"},
        {"a duplicate logical number, no whole 128 KiB blocks", Numbered({0, 1, 0}),
         "at 64 KiB blocks 0 and 2 both carry logical block 0; at 128 KiB the image of 196608 bytes is not a "
         "whole number of blocks"},
        {"a logical number beyond the block count", Numbered({0, 5, 1}),
         "at 64 KiB block 1 carries logical block 5, not below the block count 3; at 128 KiB the image of 196608 "
         "bytes is not a whole number of blocks"},
        {"two blocks without a logical number", Numbered({-1, 0, -1}),
         "at 64 KiB 2 blocks carry no logical number; at most 1 may; at 128 KiB the image of 196608 bytes is not a "
         "whole number of blocks"},
        {"no header list ends at a multiple of the header size", Numbered({0, 1}, 12),
         "no block has a unit header list ending at a nonzero multiple of 8 bytes"},
        {"taken at 128 KiB, refused by a later step", Numbered({0, 0, 1, 2}, 12),
         "at 64 KiB blocks 0 and 1 both carry logical block 0; at 128 KiB no block has a unit header list ending "
         "at a nonzero multiple of 8 bytes"},
        {"two free blocks before the last", WithFreeBlocks(4, {1, 2}),
         "blocks 1 and 2 are both free; at most 1 block before the last may be"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            FDIEntity::CreateFDI(c.bytes, FDIVersion::V2x, ByteOrder::LittleEndian);
            // Needed because a row that opens throws nothing and would otherwise pass without a
            // check being made.
            ADD_FAILURE() << "opened";
        } catch (const CCustomException& e) {
            EXPECT_EQ(e.ErrorId(), "RD4005_FDI_FDIFailure");
            EXPECT_EQ(e.Message(), c.message);
        }
    }
}

TEST(OpeningReasons, TheLastFreeBlockDoesNotCount) {
    // Blocks 1 and 3 of four are free. Block 3 is the last, so only block 1 counts, which is
    // within the limit of one.
    EXPECT_NE(FDIEntity::CreateFDI(WithFreeBlocks(4, {1, 3}), FDIVersion::V2x, ByteOrder::LittleEndian), nullptr);
}

}  // namespace
