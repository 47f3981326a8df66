// The units the write-in inserts without copying them out first: the same units,
// byte for byte and in the same order, that cutting, ordering and filling the
// headers gives; and the same distribution and map.
#include <gtest/gtest.h>

#include "codeplug/codeplug_map.h"
#include "codeplug/unit_cutting.h"
#include "codeplug/unit_distribution.h"
#include "support/codeplug_data.h"

using namespace Kestrom;
using fdipack_test::Block;

namespace {

template <class T>
class CodeplugUnitsInPlace : public ::testing::Test {};
using CodeplugFormats = ::testing::Types<CP_FORMAT_TYPE_V2, CP_FORMAT_TYPE_V5>;
TYPED_TEST_SUITE(CodeplugUnitsInPlace, CodeplugFormats);

TYPED_TEST(CodeplugUnitsInPlace, AreTheCutUnitsInTheirOrderWithTheSameMap) {
    using T = TypeParam;
    constexpr std::size_t fits = kMaxCodeplugUnitBytes - kFixedHeaderSize<T>;
    const CodeplugBlockList lists[] = {
        {},
        {Block("RT", 10)},
        {Block("CD", 2000, 3), Block("RT", 10, 1), Block("AB", 0), Block("KL", 30, 6), Block("KL", 40, 7)},
        {Block("AB", fits, 2), Block("CD", fits + 1, 3), Block("EF", 2 * kCodeplugPieceBytes, 4), Block("RT", 1, 5),
         Block("GH", 5000, 8)},
        // Neighbours whose ids agree in one byte: a record each.
        {Block("RT", 10), Block("AB", 10, 2), Block("AC", 10, 3), Block("BA", 10, 4), Block("CA", 10, 5)},
    };
    for (const auto order : {ByteOrder::LittleEndian, ByteOrder::BigEndian}) {
        for (const auto& blocks : lists) {
            SCOPED_TRACE(blocks.size());
            const auto cut = FlatCodeplugUnitList<T>(ArrangeCodeplugUnitList(BreakdownCodeplugBlock<T>(blocks)), order);
            const auto inPlace = PlanCodeplugUnitsInPlace<T>(blocks, order);
            ASSERT_EQ(inPlace.size(), cut.size());
            for (std::size_t k = 0; k < cut.size(); ++k) {
                ByteVector joined;
                WithUnitPieces(inPlace[k], order, [&](auto pieces) {
                    for (const auto piece : pieces) joined.insert(joined.end(), piece.begin(), piece.end());
                });
                EXPECT_EQ(joined, cut[k]) << "unit " << k + 1;
                // By position it reads as the unit, but for the checksum, which
                // is only worked out as it is inserted: the id and the data.
                ASSERT_EQ(inPlace[k].size(), cut[k].size());
                ByteVector read;
                for (std::size_t i = 0; i < inPlace[k].size(); ++i)
                    if (i < 2 || i >= kFixedHeaderSize<T>) read.push_back(inPlace[k][i]);
                ByteVector expected(cut[k].begin(), cut[k].begin() + 2);
                expected.insert(expected.end(), cut[k].begin() + kFixedHeaderSize<T>, cut[k].end());
                EXPECT_EQ(read, expected) << "unit " << k + 1;
            }
            const auto distribution = DistributeUnites<T>(cut, 6000, 4, 65536);
            EXPECT_EQ(DistributeUnites<T>(inPlace, 6000, 4, 65536), distribution);
            EXPECT_EQ(GenerateCodeplugMapUnit<T>(inPlace, distribution, blocks.size(), order),
                      GenerateCodeplugMapUnit<T>(cut, distribution, blocks.size(), order));
        }
    }
}

}  // namespace
