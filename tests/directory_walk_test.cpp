// The unit directory walk: locating unit data, the location checks, the
// first/next searches, logical blocks and the ids in use, in every format.
#include <gtest/gtest.h>

#include <array>
#include <numeric>
#include <vector>

#include "core/fdi_core.h"
#include "support/formats.h"

using namespace Kestrom;
using fdipack_test::AllFormats;
using fdipack_test::FormatName;
using fdipack_test::FormatTest;

namespace {

constexpr int kBlock = 65536;
// Unit headers give Offset and Size in these granules, so Size 2 means 64 bytes of data.
constexpr int kGranule = 32;

// Each TYPED_TEST below runs once per entry of AllFormats. Header size H differs between formats
// (8 or 12 bytes), so positions are written as multiples of H and never as fixed numbers.
template <class F>
class DirectoryWalk : public FormatTest<F> {
protected:
    using Base = FormatTest<F>;
    // A header that is not valid and does not end the list.
    static typename Base::Unit Void() { return {.status = Base::T::UNIT_STATUS_INVALID}; }
};
TYPED_TEST_SUITE(DirectoryWalk, AllFormats, FormatName);

// Offset counts down from the 16-byte BLOCK_INFO at the end of the header's own block, so a header
// in block 1 is measured from the end of block 1.
TYPED_TEST(DirectoryWalk, UnitDataLiesOffsetGranulesBelowTheBlockInfo) {
    using Fx = TestFixture;
    auto image = Fx::InUse();
    image.Header(1, 1, {.offset = 3});
    const auto core = image.Core();
    const int second = kBlock + Fx::H;  // the second header of block 1
    EXPECT_EQ(core->CalculateLocation(second), 2 * kBlock - 16 - 3 * kGranule);  // 130960

    image.Header(1, 1, {.offset = 0});
    EXPECT_EQ(image.Core()->CalculateLocation(second), 2 * kBlock - 16);  // the BLOCK_INFO itself
    // Positions outside the image, just past its end or below zero, must give -1 instead of being
    // read.
    EXPECT_EQ(core->CalculateLocation(2 * kBlock), -1);
    EXPECT_EQ(core->CalculateLocation(-Fx::H), -1);

    // An Offset that would put the data before the start of the image is none.
    image.Header(0, 0, {.offset = 65535});
    // 65520 - 65535 * 32 is -2031600, which is below zero, so the result is -1 and not a negative
    // position.
    EXPECT_EQ(image.Core()->CalculateLocation(0), -1);
}

TYPED_TEST(DirectoryWalk, LocationChecksKeepDataInsideItsBlockAndTheImage) {
    using Fx = TestFixture;
    // The largest Offset that still leaves two header slots free at the start of the block. With
    // 8-byte headers, 2047 * 32 = 65504 puts the data at 65520 - 65504 = 16, exactly behind two
    // slots. With 12-byte headers, 2047 would also give 16, which is inside the second slot, so
    // the limit drops to 2046.
    const int maxOffset = (kBlock - 16 - 2 * Fx::H) / kGranule;  // 2047 or 2046
    struct Case {
        const char* name;
        int block, slot, offset, size;
        LocationFault fault;
    };
    // The overlap row uses slot 3 because the room needed grows with the header's position: one
    // more slot after it must stay free. With 12-byte headers the data starts at 48, right where
    // slot 3 ends, and is still refused. In the last row the data starts at 131024 and 64 bytes
    // run to 131088, past the image's 131072.
    const Case cases[] = {
        {"sound", 0, 0, 1, 1, LocationFault::None},
        {"Offset 0", 0, 0, 0, 1, LocationFault::OffsetZero},
        {"Offset at the block's limit", 0, 0, maxOffset, 1, LocationFault::None},
        {"Offset beyond the block", 0, 0, maxOffset + 1, 1, LocationFault::OffsetPastBlock},
        {"Size 0", 0, 0, 1, 0, LocationFault::SizeZero},
        {"data overlapping the header list", 0, 3, maxOffset, 1, LocationFault::DataOverHeaderList},
        {"data past the end of the image", 1, 0, 1, 2, LocationFault::DataPastImageEnd},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto image = Fx::InUse();
        // An empty slot ends the list, so the slots before the tested one are filled with void
        // headers; otherwise FindFirst would never reach it.
        for (int slot = 0; slot < c.slot; ++slot) image.Header(c.block, slot, Fx::Void());
        image.Header(c.block, c.slot, {.size = static_cast<std::uint64_t>(c.size), .offset = static_cast<std::uint64_t>(c.offset)});
        const auto core = image.Core();
        const int pos = static_cast<int>(image.HeaderPos(c.block, c.slot));
        const bool passes = c.fault == LocationFault::None;
        EXPECT_EQ(core->Walk().LocationCheck(pos), c.fault);
        EXPECT_EQ(core->Walk().PassesLocationChecks(pos), passes);
        // The tested header is the only valid one, so FindFirst returns it or, when a check fails,
        // nothing at all.
        EXPECT_EQ(core->FindFirst(0), passes ? pos : -1);
    }
    EXPECT_EQ(Fx::InUse().Core()->Walk().LocationCheck(2 * kBlock), LocationFault::HeaderOutsideImage);
}

TYPED_TEST(DirectoryWalk, FindFirstStopsAtADamagedHeaderFindNextLooksPastIt) {
    using Fx = TestFixture;
    auto image = Fx::InUse();
    image.Header(0, 0, Fx::Void())
        .Header(0, 1, {.id = 1, .offset = 0})  // the first valid header of type 0, damaged
        .Header(0, 2, {.id = 2, .offset = 1});
    const auto core = image.Core();
    // FindFirst settles on the first valid header of the type and returns -1 if that one fails its
    // location checks. FindNext keeps looking, so callers cannot swap one for the other.
    EXPECT_EQ(core->FindFirst(0), -1);
    EXPECT_EQ(core->FindNext(0, 0), 2 * Fx::H);
    EXPECT_EQ(core->FindNext(0, Fx::H), 2 * Fx::H);
    EXPECT_EQ(core->FindNext(0, 2 * Fx::H), -1);
}

TYPED_TEST(DirectoryWalk, HeadersThatAreNotValidDoNotEndTheList) {
    using Fx = TestFixture;
    using T = typename Fx::T;
    // Invalid, and a version 2 not-used status (just another value in version 5).
    auto image = Fx::InUse();
    image.Header(0, 0, {.id = 1, .status = T::UNIT_STATUS_INVALID})
        .Header(0, 1, {.id = 2, .status = 0x07})
        .Header(0, 2, {.id = 3, .offset = 1});
    const auto core = image.Core();
    EXPECT_EQ(core->FindFirst(0), 2 * Fx::H);
    EXPECT_EQ(core->FindAllUsedIds(0), (std::vector<std::uint64_t>{3}));
}

TYPED_TEST(DirectoryWalk, BlocksNotInWriteStateContributeNothing) {
    using Fx = TestFixture;
    using T = typename Fx::T;
    struct Case {
        const char* name;
        std::uint64_t status, currentState;
    };
    // The first three rows change the block's status; the last keeps the write status and spoils
    // the other field. Either one alone shuts the block out.
    const Case cases[] = {
        {"updating", T::BLOCK_STATUS_UPDATING, 0xF0F0},
        {"erasing", T::BLOCK_STATUS_ERASING, 0xF0F0},
        {"recovering", T::BLOCK_STATUS_RECOVER, 0xF0F0},
        {"write state, header not valid", T::BLOCK_STATUS_WRITE, 0xFFFF},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto image = Fx::InUse();
        // The unit gets id 0 so that the first available id shows whether it was counted: 0 means
        // it was not, 1 would mean it was.
        image.Block(0, 3, c.status, c.currentState).Header(0, 0, {.id = 0, .offset = 1});
        const auto core = image.Core();
        EXPECT_EQ(core->FindFirst(0), -1);
        EXPECT_EQ(core->FindNext(0, 0), -1);
        EXPECT_TRUE(core->FindAllUsedIds(0).empty());
        EXPECT_EQ(core->FindFirstAvailableId(0), 0);
        EXPECT_EQ(core->FindLogicalBlock(3), -1);
    }
}

TYPED_TEST(DirectoryWalk, AnyObjectTypeMatchesEveryTypeInTheSearchesOnly) {
    using Fx = TestFixture;
    auto image = Fx::InUse();
    image.Header(0, 0, {.id = 9, .offset = 1, .type = 5}).Header(0, 1, {.id = 4, .offset = 2, .type = 0});
    auto core = image.Core();
    EXPECT_EQ(core->FindFirst(FDICore<typename Fx::T>::ANY_OBJECT_TYPE), 0);
    EXPECT_EQ(core->FindFirst(0), Fx::H);
    EXPECT_EQ(core->FindNext(22, 0), Fx::H);
    // Here 22 is compared as an ordinary type number, so it matches no header.
    EXPECT_TRUE(core->FindAllUsedIds(22).empty());
    EXPECT_EQ(core->FindAllUsedIds(5), (std::vector<std::uint64_t>{9}));

    // The first valid header of any type decides FindFirst(22).
    image.Header(0, 0, {.id = 9, .offset = 0, .type = 5});
    core = image.Core();
    // The damaged type 5 header now comes first among all types and stops the search for 22. A
    // search for type 0 passes over it, since its type does not match.
    EXPECT_EQ(core->FindFirst(22), -1);
    EXPECT_EQ(core->FindFirst(0), Fx::H);
}

TYPED_TEST(DirectoryWalk, UsedIdsComeInWalkOrderWithRepeatsAndWithoutLocationChecks) {
    using Fx = TestFixture;
    auto image = Fx::InUse();
    // Block 1 is filled first on purpose: the result must follow position in the image, not the
    // order of writing.
    image.Header(1, 0, {.id = 4, .offset = 1})
        .Header(0, 0, {.id = 2, .offset = 1})
        .Header(0, 1, {.id = 4, .offset = 0})  // damaged, still in use
        .Header(0, 2, {.id = 7, .offset = 2, .type = 1});
    const auto core = image.Core();
    EXPECT_EQ(core->FindAllUsedIds(0), (std::vector<std::uint64_t>{2, 4, 4}));

    std::array<std::uint8_t, 8192> bitmap{};
    bitmap[100] = 0x80;  // bits already set stay set
    EXPECT_TRUE(core->FindAllUsedIds(bitmap, 0));
    // Id n is bit n % 8 of byte n / 8, so ids 2 and 4 give 0x04 | 0x10 = 0x14. The 8192 bytes hold
    // one bit for each 16-bit id.
    EXPECT_EQ(bitmap[0], 0x14);  // ids 2 and 4
    EXPECT_EQ(bitmap[100], 0x80);
}

TYPED_TEST(DirectoryWalk, FirstAvailableIdIsTheLowestUnused) {
    using Fx = TestFixture;
    std::vector<std::uint64_t> first256(256), first257(257);
    std::iota(first256.begin(), first256.end(), 0);
    std::iota(first257.begin(), first257.end(), 0);
    struct Case {
        const char* name;
        std::vector<std::uint64_t> ids;
        int expected;
    };
    // The longer rows cross byte borders of an id bitmap: 0 to 7 fill one byte and 0 to 255 fill
    // 32, so the answer is the first bit of the next byte.
    const Case cases[] = {
        {"a gap at 3", {0, 1, 2, 4}, 3},
        {"no unit of the type", {}, 0},
        {"0 to 7 and 300", {0, 1, 2, 3, 4, 5, 6, 7, 300}, 8},
        {"0 to 255", first256, 256},
        {"0 to 256", first257, 257},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto image = Fx::InUse();
        // If this id 3 were counted, the first case would give 5 instead of 3.
        image.Header(1, 0, {.id = 3, .offset = 1, .type = 2});  // another type's id does not count
        for (std::size_t k = 0; k < c.ids.size(); ++k)
            image.Header(0, static_cast<int>(k), {.id = c.ids[k], .offset = k + 1});
        EXPECT_EQ(image.Core()->FindFirstAvailableId(0), c.expected);
    }
}

TYPED_TEST(DirectoryWalk, EveryIdInUseGives65535) {
    using Fx = TestFixture;
    constexpr int kPerBlock = 5000;  // headers only: the ids need no data
    // Rounded up: 70535 / 5000 gives 14 blocks, the last holding 536 headers. Even 12-byte headers
    // take only 60000 bytes of a block.
    constexpr int kBlocks = (65536 + kPerBlock - 1) / kPerBlock;
    auto image = Fx::InUse(kBlocks);
    for (int id = 0; id < 65536; ++id)
        image.Header(id / kPerBlock, id % kPerBlock, {.id = static_cast<std::uint64_t>(id)});
    const auto core = image.Core();
    EXPECT_EQ(core->FindAllUsedIds(0).size(), 65536u);
    // 65535 is also the answer when that id is taken, so this value alone does not prove an id
    // free.
    EXPECT_EQ(core->FindFirstAvailableId(0), 65535);
}

TYPED_TEST(DirectoryWalk, LogicalBlocksAreFoundInBlocksInUseLowestFirst) {
    using Fx = TestFixture;
    using T = typename Fx::T;
    auto image = Fx::InUse(4);
    // Blocks 1 and 2 share number 3, and the lower one must win. Number 5 sits in a block that is
    // not in write state, so it is not found.
    image.Block(1, 3).Block(2, 3).Block(0, 5, T::BLOCK_STATUS_UPDATING).Block(3, 300);
    const auto core = image.Core();
    EXPECT_EQ(core->FindLogicalBlock(3), kBlock);
    EXPECT_EQ(core->FindLogicalBlock(5), -1);
    EXPECT_EQ(core->FindLogicalBlock(-1), -1);
    // Version 2 stores 8-bit numbers: 300 is kept as 44, and 256 or more is never found.
    const bool wide = T::kErasedLogicalBlockNum > 0xFF;
    EXPECT_EQ(core->FindLogicalBlock(300), wide ? 3 * kBlock : -1);
    EXPECT_EQ(core->FindLogicalBlock(44), wide ? -1 : 3 * kBlock);
}

TYPED_TEST(DirectoryWalk, FindNextGoesOnFromTheLastSlotToTheNextBlock) {
    using Fx = TestFixture;
    auto image = Fx::InUse();
    image.Header(1, 0, {.id = 1, .offset = 1});
    const auto core = image.Core();
    // The start is the last slot before the BLOCK_INFO, so the step must jump over those 16 bytes
    // to the first header of block 1.
    EXPECT_EQ(core->FindNext(0, kBlock - 16 - Fx::H), kBlock);
    const int length = 2 * kBlock;
    EXPECT_EQ(core->FindNext(0, length), -1);
    EXPECT_EQ(core->FindNext(0, length + 1), -1);
    EXPECT_EQ(core->FindNext(0, -1), -1);
}

// A header list without an empty slot ends at the image-wide bound: a header
// at p is read only while p < L - 16 - 2H.
TYPED_TEST(DirectoryWalk, AListWithoutAnEmptySlotEndsAtTheWalkBound) {
    using Fx = TestFixture;
    auto image = Fx::InUse(1);
    const int slots = (kBlock - 16) / Fx::H;
    // Every slot is filled, so only the bound can stop the walk. Each id equals its slot number,
    // which lets the last id show where it stopped.
    for (int slot = 0; slot < slots; ++slot) image.Header(0, slot, {.id = static_cast<std::uint64_t>(slot)});
    const auto ids = image.Core()->FindAllUsedIds(0);
    const int bound = kBlock - 16 - 2 * Fx::H;
    // Rounding up counts the positions 0, H, 2H and so on below the bound. The block has 8190 or
    // 5460 slots, so the last two are not read.
    ASSERT_EQ(ids.size(), static_cast<std::size_t>((bound + Fx::H - 1) / Fx::H));  // 8188 or 5458
    EXPECT_EQ(ids.back(), ids.size() - 1);
}

}  // namespace
