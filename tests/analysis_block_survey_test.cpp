// What the block survey says of each flash block: its data-block state by
// name, whether it is in use, and its logical number, in every format.
#include <gtest/gtest.h>

#include <cstdint>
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

}  // namespace
