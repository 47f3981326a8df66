// The codeplug size that places the units as an image already holds them.
#include <cstdint>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/placement.h"

namespace {

using Kestrom::Analysis::InferCodeplugSize;

TEST(Placement, TheInferredCodeplugSizeGivesTheUnitsPerBlockSeen) {
    const std::vector<std::uint64_t> units{10, 20, 856, 856, 288};  // 2030 bytes
    constexpr std::uint64_t kBlock = 65536;
    // Four flash blocks, three take units: block 0 takes units while its total
    // stays within the share (886) and the one that passes it (1742), so the
    // share lies in [886, 1741]; the total's share, 676, does not.
    const auto size = InferCodeplugSize(units, {4, 1, 0, 0}, kBlock);
    ASSERT_TRUE(size);
    EXPECT_GE(*size / 3, 886u);
    EXPECT_LE(*size / 3, 1741u);
    // Spread one unit a block with the rest in the last: only a share below 10 does that.
    EXPECT_EQ(InferCodeplugSize(units, {1, 4, 0}, kBlock), 0u);
    // When the total gives the counts, it is the answer: it is what pack uses by default.
    EXPECT_EQ(InferCodeplugSize(units, {3, 1, 1, 0, 0}, kBlock), 2030u);
    EXPECT_EQ(InferCodeplugSize({}, {0, 0}, kBlock), 0u);
    // The edges: block 0 holds 5 and 10, so the share lies in [5, 14]; the
    // total's share, 14, is on the upper bound. Then bounds that meet: block 1
    // holds the 6 alone, so the share lies in [5, 5].
    EXPECT_EQ(InferCodeplugSize({5, 10, 13}, {2, 1, 0}, kBlock), 28u);
    EXPECT_EQ(InferCodeplugSize({5, 10, 6, 7}, {2, 1, 1, 0}, kBlock), 15u);

    const struct {
        std::vector<std::uint64_t> units;
        std::vector<std::uint64_t> perBlock;
    } impossible[] = {
        {units, {1, 0, 4, 0}},                  // a block skipped while units remain
        {units, {4, 0, 0, 1}},                  // units in the last block
        {units, {4, 0, 0, 0}},                  // counts that miss a unit
        {{50, 50, 10, 10, 10}, {2, 1, 2, 0}},   // block 0 needs a share of 50, block 1 one below 10
        {units, {5}},                           // a single flash block takes nothing
        {{0, 10}, {1, 1, 0}},                   // an empty unit never ends a block while units remain
        {units, {}},                            // no flash blocks
    };
    for (const auto& c : impossible) EXPECT_EQ(InferCodeplugSize(c.units, c.perBlock, kBlock), std::nullopt);
    EXPECT_EQ(InferCodeplugSize({5, 10, 13}, {2, 1, 0}, 0), std::nullopt) << "blocks of no bytes";
}

}  // namespace
