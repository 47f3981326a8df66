// The write-in's read-back check, driven with hand-made read-outs: a read-out
// equals what was written when its blocks hold the same ids and bytes in
// stored order, however the bytes are cut into pieces; otherwise the message
// names the first block that differs, or the block read beyond the end.
#include <gtest/gtest.h>

#include <cstdint>
#include <algorithm>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "codeplug/readback_check.h"
#include "format/cp_traits.h"
#include "support/codeplug_data.h"

using namespace Kestrom;
using fdipack_test::BlockId;

namespace {

using CP = CP_FORMAT_TYPE_V5;

ByteVector Text(const std::string& text) { return {text.begin(), text.end()}; }

// A read-out whose blocks hold the given pieces; it views bytes kept here.
class ReadOut {
public:
    ReadOut(std::initializer_list<std::pair<std::uint16_t, std::vector<std::string>>> blocks) {
        for (const auto& [id, pieces] : blocks) {
            LocatedCodeplugBlocks::Block block{id, m_located.pieces.size(), pieces.size(), 0};
            for (const auto& piece : pieces) {
                m_bytes.push_back(Text(piece));
                m_located.pieces.emplace_back(m_bytes.back());
                block.size += piece.size();
            }
            m_located.blocks.push_back(block);
        }
    }
    const LocatedCodeplugBlocks& Located() const { return m_located; }

private:
    std::deque<ByteVector> m_bytes;  // stable addresses for the views
    LocatedCodeplugBlocks m_located;
};

constexpr std::uint16_t RT = kRtBlockId;
const std::uint16_t AB = BlockId("AB");
const std::uint16_t CD = BlockId("CD");

TEST(ReadBackCheck, NamesTheFirstBlockThatDiffersOrTheOneReadBeyondTheEnd) {
    struct Case {
        const char* name;
        CodeplugBlockList written;
        ReadOut readOut;
        const char* message;  // "" when it reads back as written
    };
    const CodeplugBlockList twoBlocks{{RT, Text("rt")}, {AB, Text("abcd")}};
    const Case cases[] = {
        {"the same bytes in other pieces", twoBlocks, {{RT, {"r", "t"}}, {AB, {"", "abc", "", "d"}}}, ""},
        {"adjacent blocks of one id read as one",
         {{RT, Text("rt")}, {AB, Text("ab")}, {AB, Text("cd")}},
         {{RT, {"rt"}}, {AB, {"abcd"}}},
         ""},
        {"a block more", twoBlocks, {{RT, {"rt"}}, {AB, {"abcd"}}, {CD, {"x"}}},
         ": reading it gives an unexpected block 0x4443 (CD) at position 3"},
        {"a block less", twoBlocks, {{RT, {"rt"}}},
         ": block 0x4241 (AB) at position 2 of the stored order is the first that differs"},
        {"another id", twoBlocks, {{RT, {"rt"}}, {CD, {"abcd"}}}, ": block 0x4241 (AB) at position 2"},
        {"a byte changed in the last piece", twoBlocks, {{RT, {"rt"}}, {AB, {"ab", "ce"}}},
         ": block 0x4241 (AB) at position 2"},
        {"a byte more", twoBlocks, {{RT, {"rt"}}, {AB, {"abcd", "e"}}}, ": block 0x4241 (AB) at position 2"},
        {"the first block changed", twoBlocks, {{RT, {"rT"}}, {AB, {"abcd"}}},
         ": block 0x5452 (RT) at position 1"},
        {"an id that does not print", {{RT, Text("rt")}, {0x7F41, Text("x")}}, {{RT, {"rt"}}},
         ": block 0x7F41 at position 2"},
        {"an id with a space first", {{RT, Text("rt")}, {0x4120, Text("x")}}, {{RT, {"rt"}}},
         ": block 0x4120 at position 2"},
        {"an id with a space second", {{RT, Text("rt")}, {0x2041, Text("x")}}, {{RT, {"rt"}}},
         ": block 0x2041 at position 2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto mismatch = FindFirstMismatch<CP>(c.written, c.readOut.Located());
        const std::string message = DescribeReadBackFailure<CP>(c.written, std::nullopt, mismatch, "");
        if (*c.message == '\0') {
            EXPECT_FALSE(mismatch) << message;
        } else {
            ASSERT_TRUE(mismatch);
            EXPECT_EQ(message.rfind("the written codeplug would not read back" + std::string(c.message), 0), 0u)
                << message;
        }
    }
}

// Pieces hold the same bytes exactly when, cut out of the pieces' ends, nothing
// is left on one side only.
TEST(ReadBackCheck, PiecesCompareByTheirBytesOneAfterTheOther) {
    using Pieces = std::vector<std::span<const std::uint8_t>>;
    const ByteVector abc = Text("abc"), ab = Text("ab"), c = Text("c"), none;
    struct Case {
        Pieces left, right;
        bool same;
    };
    const Case cases[] = {
        {{abc}, {ab, c}, true},
        {{abc}, {none, ab, none, c, none}, true},
        {{}, {none}, true},
        {{abc}, {ab}, false},
        {{ab}, {abc}, false},
        {{ab, ab}, {abc}, false},
        {{}, {c}, false},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(SameBytesInPieces(cases[i].left, cases[i].right), cases[i].same);
        EXPECT_EQ(SameBytesInPieces(cases[i].right, cases[i].left), cases[i].same);
    }
}

}  // namespace

// The header slots and data a write-in wrote must lie apart; ranges that touch
// do. Each case as given, in the opposite order (which is not how insertions
// fill a block), and moved to the next block beside a unit in the first.
TEST(ReadBackCheck, PlacementsApartOnlyWhenNoTwoRangesShareAByte) {
    constexpr std::int64_t H = 16;
    constexpr std::int64_t kBlock = 4096;
    struct Case {
        const char* name;
        std::vector<PlacedElement> placed;
        bool apart;
    };
    const Case cases[] = {
        {"none", {}, true},
        {"headers and data touching", {{0, 1000, 24}, {16, 976, 24}}, true},
        {"data over data by a byte", {{0, 1000, 24}, {16, 977, 24}}, false},
        {"a header over data", {{0, 1000, 24}, {1020, 900, 24}}, false},
        {"data over a header", {{0, 1000, 24}, {16, 10, 24}}, false},
        {"one slot twice", {{0, 1000, 24}, {0, 900, 24}}, false},
        {"data below an earlier header of a later unit", {{0, 1000, 24}, {16, 976, 24}, {32, 20, 24}}, false},
        {"data across two blocks", {{0, 4090, 24}}, true},
    };
    for (const auto& c : cases) {
        auto placed = c.placed;
        EXPECT_EQ(PlacementsApart(placed, H, kBlock), c.apart) << c.name;
        std::ranges::reverse(placed);
        EXPECT_EQ(PlacementsApart(placed, H, kBlock), c.apart) << c.name << ", reversed";
        for (auto& element : placed) {
            element.header += kBlock;
            element.data += kBlock;
        }
        placed.push_back({0, 1000, 24});
        EXPECT_EQ(PlacementsApart(placed, H, kBlock), c.apart) << c.name << ", beside a block";
    }
}
