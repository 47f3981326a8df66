// What the block survey says of each flash block: its data-block state by
// name, whether it is in use, and its logical number, in every format.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "analysis/block_survey.h"
#include "support/formats.h"

namespace {

using fdipack_test::AllFormats;
using fdipack_test::FormatName;
using fdipack_test::FormatTest;

template <class F>
class BlockSurveyStates : public FormatTest<F> {};
TYPED_TEST_SUITE(BlockSurveyStates, AllFormats, FormatName);

TYPED_TEST(BlockSurveyStates, EachStateIsNamedAndOnlyAWriteBlockIsInUse) {
    using Fx = TestFixture;
    using T = typename Fx::T;
    struct Case {
        const char* state;
        std::uint64_t status, currentState;
        bool inUse;
    };
    const Case cases[] = {
        {"write", T::BLOCK_STATUS_WRITE, 0xF0F0, true},
        {"updating", T::BLOCK_STATUS_UPDATING, 0xF0F0, false},
        {"erasing", T::BLOCK_STATUS_ERASING, 0xF0F0, false},
        {"recover", T::BLOCK_STATUS_RECOVER, 0xF0F0, false},
        {"free", T::BLOCK_STATUS_WRITE, 0xFFFF, false},  // a header that is not valid
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.state);
        typename Fx::Builder image(2, Fx::kBlockSize, Fx::kOrder);
        image.Block(0, 7, c.status, c.currentState);
        const auto blocks = Kestrom::Analysis::SurveyBlocks(*image.Core());
        EXPECT_EQ(blocks[0].state, c.state);
        EXPECT_EQ(blocks[0].inUse, c.inUse);
        EXPECT_EQ(blocks[0].logicalNumber, std::optional<std::uint64_t>(7));
        EXPECT_EQ(blocks[1].state, "free");  // never written
        EXPECT_EQ(blocks[1].logicalNumber, std::nullopt);
    }
}

// Free space runs from the end of the header list to the data of its last
// header, whichever unit's data lies lowest; a block not in use is free whole.
TYPED_TEST(BlockSurveyStates, FreeSpaceLiesBetweenTheHeaderListAndTheLastHeadersData) {
    using Fx = TestFixture;
    using Builder = typename Fx::Builder;
    constexpr std::int64_t kSize = Fx::kBlockSize, kInfo = kSize - 16, H = Fx::H;
    struct Case {
        const char* what;
        std::function<void(Builder&)> layout;  // of block 1
        std::int64_t freeStart, freeBytes;     // freeStart within block 1
        bool below;
    };
    const Case cases[] = {
        {"a block not in use", [](Builder&) {}, 0, kSize, false},
        {"a block in use without units", [](Builder& b) { b.Block(1, 1); }, 0, kInfo, false},
        {"the last header's data above the first's",
         [](Builder& b) { b.Block(1, 1).Header(1, 0, {.id = 1, .offset = 3}).Header(1, 1, {.id = 2, .offset = 1}); },
         2 * H, kInfo - 32 - 2 * H, false},
        {"the last header's data over the header list",
         [](Builder& b) {
             b.Block(1, 1).Header(1, 0, {.id = 1, .offset = 1}).Header(1, 1, {.id = 2, .offset = 2})
                 .Header(1, 2, {.id = 3, .offset = static_cast<std::uint64_t>((kInfo - H) / 32)});
         },
         3 * H, 0, true},
        {"a block two thirds full",
         [](Builder& b) { b.Block(1, 1).Header(1, 0, {.id = 1, .size = 1365, .offset = 1365}); },
         H, kInfo - 1365 * 32 - H, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Builder image(2, kSize, Fx::kOrder);
        image.Block(0, 0);
        c.layout(image);
        const auto block = Kestrom::Analysis::SurveyBlocks(*image.Core())[1];
        EXPECT_EQ(block.start, kSize);
        EXPECT_EQ(block.infoStart, kSize + kInfo);
        EXPECT_EQ(block.freeStart, kSize + c.freeStart);
        EXPECT_EQ(block.freeBytes, c.freeBytes);
        EXPECT_EQ(block.usedBytes, kSize - c.freeBytes);
        EXPECT_DOUBLE_EQ(block.freePercent, 100.0 * static_cast<double>(c.freeBytes) / static_cast<double>(kSize));
        EXPECT_EQ(block.belowFreeSpaceLine, c.below);
    }
}

}  // namespace
