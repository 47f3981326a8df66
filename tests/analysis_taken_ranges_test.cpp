// TakenRanges answers as a comparison with every range taken before would,
// empty ranges and ranges that only touch included.
#include <random>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/taken_ranges.h"

namespace {

using Kestrom::Analysis::TakenRanges;

TEST(TakenRanges, AnswersAsTheComparisonWithEveryEarlierRange) {
    std::mt19937 random(7);
    for (int run = 0; run < 200; ++run) {
        TakenRanges taken;
        std::vector<std::pair<int, int>> all;
        for (int k = 0; k < 60; ++k) {
            // Small places, so that ranges touch, nest, repeat and are empty often.
            const int begin = static_cast<int>(random() % 40);
            const int end = begin + static_cast<int>(random() % 6);
            bool expected = false;
            for (const auto& [b, e] : all) expected = expected || (begin < e && b < end);
            ASSERT_EQ(taken.Overlaps(begin, end), expected) << "run " << run << ", range " << begin << "-" << end;
            taken.Take(begin, end);
            all.emplace_back(begin, end);
        }
    }
}

TEST(TakenRanges, TouchingRangesAndEmptyOnesWhereTheyMeetDoNotOverlap) {
    TakenRanges taken;
    taken.Take(0, 10);
    taken.Take(10, 20);
    EXPECT_FALSE(taken.Overlaps(10, 10));  // where the two meet
    EXPECT_TRUE(taken.Overlaps(5, 5));
    EXPECT_FALSE(taken.Overlaps(20, 30));
    taken.Take(25, 25);
    EXPECT_TRUE(taken.Overlaps(20, 30));  // holds the empty range at 25
    EXPECT_FALSE(taken.Overlaps(25, 25));
}

}  // namespace
