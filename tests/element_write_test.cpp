// Element writing and free space: where a new unit goes and what its header
// holds on flash, the room limits, the failures that write nothing, and the
// 40 % free-space test.
#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <fdipack/fdi.h>

#include "core/fdi_core.h"
#include "errors/not_provided_error.h"
#include "support/bytes.h"
#include "support/formats.h"
#include "support/hex.h"

using namespace Kestrom;
using fdipack_test::AllFormats;
using fdipack_test::Bytes;
using fdipack_test::Counting;
using fdipack_test::FormatName;
using fdipack_test::FormatTest;
using fdipack_test::Hex;
using fdipack_test::Slice;

namespace {

// The last 16 bytes of a block hold its BLOCK_INFO, so unit data ends at 65520. The positions
// expected in these tests are counted down from there.
constexpr int kBlock = 65536;

template <class F>
class ElementWrite : public FormatTest<F> {
protected:
    using Base = FormatTest<F>;
    using typename Base::T;
    using Core = FDICore<T>;
    // The most granules of 32 bytes an empty block of 64 KiB takes in one unit.
    static constexpr int kMaxUnits = T::kVersion == FDIVersion::V2x ? 2047 : 2046;

    // A blank image: blocks 0 .. n-2 in use, the last one the erased spare.
    static std::unique_ptr<Core> Blank(int blocks = 4) { return std::make_unique<Core>(blocks, kBlock, 32, Base::kOrder); }
    // Takes the id before the type, the reverse of the engine's call, so that type can default to
    // 0, the type these insertions can store.
    static FDIErrorCodes Insert(Core& core, int block, const Bytes& bytes, int id, int type = 0) {
        return core.InsertElementOnCertainBlock(block, bytes.data(), static_cast<int>(bytes.size()), type, id);
    }
};
TYPED_TEST_SUITE(ElementWrite, AllFormats, FormatName);

TYPED_TEST(ElementWrite, AnInsertedUnitLiesBelowTheBlocksLastUnit) {
    using Fx = TestFixture;
    using T = typename Fx::T;
    // Keyed by version and byte order, as each format lays out the same header differently. The
    // unit has id 5, and its 100 bytes round up to 4 granules of 32, which makes both Size and
    // Offset 4.
    const std::map<std::pair<FDIVersion, ByteOrder>, std::string> kFirstHeader = {
        {{FDIVersion::V2x, ByteOrder::LittleEndian}, "05 00 04 00 04 00 1E 08"},
        {{FDIVersion::V2x, ByteOrder::BigEndian}, "00 05 00 04 00 04 1E 08"},
        {{FDIVersion::V5x, ByteOrder::LittleEndian}, "05 00 00 00 04 00 04 00 0E 00 00 FF"},
        {{FDIVersion::V5x, ByteOrder::BigEndian}, "00 05 00 00 00 04 00 04 0E 00 FF 00"},
    };
    const auto core = Fx::Blank();
    const auto first = Counting(100, 1);
    const auto second = Counting(40, 0x90);
    ASSERT_EQ(Fx::Insert(*core, 0, first, 5), FDIErrorCodes::None);
    ASSERT_EQ(Fx::Insert(*core, 0, second, 6), FDIErrorCodes::None);

    const auto image = core->FDIRawStream();
    EXPECT_EQ(Slice(image, 0, Fx::H), Hex(kFirstHeader.at({T::kVersion, Fx::kOrder})));
    // Offset 4 times 32 is 128 bytes below 65520, which gives 65392. The data starts at the unit's
    // low end, and the unused 28 bytes follow it.
    EXPECT_EQ(Slice(image, 65392, 100), first);
    EXPECT_EQ(Slice(image, 65492, 28), Bytes(28, 0xFF)) << "the rest of the last granule keeps the erased bytes";

    // Headers grow upward from the block's start while data grows downward from its end, so the
    // second header sits directly after the first.
    const auto header = core->Flash().UnitHeaderAt(Fx::H);
    ASSERT_TRUE(header);
    EXPECT_EQ(header->GetId(Fx::kOrder), 6u);
    EXPECT_EQ(header->GetSize(Fx::kOrder), 2u);
    // Offset is cumulative: 4 granules of the first unit plus 2 for these 40 bytes. The data
    // therefore starts at 65520 - 192 = 65328.
    EXPECT_EQ(header->GetOffset(Fx::kOrder), 6u);
    EXPECT_EQ(Slice(image, 65328, 40), second);
    // The slot after the last header must stay empty, since that is what ends the header list.
    EXPECT_TRUE(core->Flash().UnitHeaderAt(2 * Fx::H)->IsEmpty(Fx::kOrder));

    // Size is stored in granules, so the exact length of 100 is not kept. The element reads back
    // as 128 bytes, ending in erased ones.
    auto expected = first;
    expected.resize(128, 0xFF);
    EXPECT_EQ(core->FetchElementData(5, 0), expected);
}

TYPED_TEST(ElementWrite, AnEmptyBlockTakesAUnitUpToTheHeaderAndTheSlotAfterIt) {
    using Fx = TestFixture;
    // Two header slots, the unit's own and the empty one after it, must fit below the data.
    // Version 2 leaves 65520 - 16 = 65504 bytes, exactly 2047 granules; version 5 leaves 65520 -
    // 24 = 65496, which holds 2046 whole ones.
    const int most = Fx::kMaxUnits * 32;  // 65504 or 65472 bytes
    {
        const auto core = Fx::Blank();
        EXPECT_EQ(Fx::Insert(*core, 0, Bytes(static_cast<std::size_t>(most), 0x3C), 1), FDIErrorCodes::None);
        EXPECT_EQ(core->CalculateLocation(0), kBlock - 16 - most);  // 16 or 48: just above the empty slot
        EXPECT_EQ(core->FetchElementData(1, 0)->size(), static_cast<std::size_t>(most));
    }
    {
        const auto core = Fx::Blank();
        const auto before = core->FDIRawStream();
        // One byte more needs a further granule, which would run into the empty slot. The room is
        // checked before anything is written, so the image stays as it was.
        EXPECT_EQ(Fx::Insert(*core, 0, Bytes(static_cast<std::size_t>(most) + 1, 0x3C), 1), FDIErrorCodes::FlashFull);
        EXPECT_EQ(core->FDIRawStream(), before);
    }
}

TYPED_TEST(ElementWrite, AFailedInsertionWritesNothing) {
    using Fx = TestFixture;
    using T = typename Fx::T;
    const Bytes data(10, 0x77);
    struct Case {
        const char* name;
        int block;
        const std::uint8_t* bytes;
        int size;
        FDIErrorCodes expected;
    };
    // The two errors are kept apart: FlashFull when the block has no room to give or the size is
    // negative, Failure when there is nothing to store, as with size 0 or a null pointer.
    const Case cases[] = {
        {"the erased spare block", 3, data.data(), 10, FDIErrorCodes::FlashFull},
        {"a block that is updating", 1, data.data(), 10, FDIErrorCodes::FlashFull},
        {"a block whose header list has no empty slot", 2, data.data(), 10, FDIErrorCodes::FlashFull},
        {"a negative size", 0, data.data(), -10, FDIErrorCodes::FlashFull},
        {"size 0", 0, data.data(), 0, FDIErrorCodes::Failure},
        {"no data", 0, nullptr, 10, FDIErrorCodes::Failure},
    };
    typename Fx::Builder image(4, kBlock, Fx::kOrder);
    // Block 3 is left erased as the spare, and block 1 is then rewritten as updating. Neither may
    // take a unit, though both have empty space.
    image.BlocksInUse(3).Block(1, 1, T::BLOCK_STATUS_UPDATING);
    // 65520 divides evenly by both header sizes, 8 and 12, so the slots run right up to the
    // BLOCK_INFO. Invalid units still occupy their slots, and no empty one is left to take a
    // header.
    for (int slot = 0; slot < (kBlock - 16) / Fx::H; ++slot) image.Header(2, slot, {.id = 9, .status = T::UNIT_STATUS_INVALID});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new engine for each case keeps one insertion from affecting the next, so comparing
        // with the builder's bytes is exact.
        const auto core = image.Core();
        EXPECT_EQ(core->InsertElementOnCertainBlock(c.block, c.bytes, c.size, 0, 1), c.expected);
        EXPECT_EQ(core->FDIRawStream(), image.bytes());
    }

    const auto released = Fx::Blank();
    released->Release();
    EXPECT_EQ(released->InsertElementOnCertainBlock(0, data.data(), 10, 0, 1), FDIErrorCodes::Failure);
}

TYPED_TEST(ElementWrite, OutOfRangeBlocksAndOtherTypesAreRaised) {
    using Fx = TestFixture;
    const auto core = Fx::Blank();
    const auto before = core->FDIRawStream();
    const Bytes small(1, 0), large(100000, 0);
    // 4 is the first index past the last block, and -1 the one before the first.
    for (const int block : {4, -1}) {
        try {
            Fx::Insert(*core, block, small, 1);
            ADD_FAILURE() << "block " << block << " was accepted";
        } catch (const std::out_of_range& e) {
            EXPECT_STREQ(e.what(), "blockIndex");
        }
    }
    // 100000 bytes fit in no block, yet the error is still about the type and not FlashFull, so
    // the type is checked before the room.
    for (const auto* bytes : {&small, &large}) {
        EXPECT_THROW(Fx::Insert(*core, 0, *bytes, 1, 1), NotProvidedError);
        EXPECT_THROW(Fx::Insert(*core, 0, *bytes, -1, 2), NotProvidedError);
    }
    int p = 0, o = 0, d = 0, lb = 0;
    // The steps beneath insertion raise the same error when called directly. The comparison below
    // covers them as well: none of the refused calls changed a byte.
    EXPECT_THROW(core->AllocateSpaceOnCertainBlock(0, &p, &o, &d, 1, &lb, 1), NotProvidedError);
    EXPECT_THROW(core->CreateUnitHeaderOnCertainBlock(0, 1, 0, 1, 1, 8, &lb), NotProvidedError);
    EXPECT_EQ(core->FDIRawStream(), before);
}

TYPED_TEST(ElementWrite, IdMinusOneTakesTheLowestFreeId) {
    using Fx = TestFixture;
    const auto core = Fx::Blank();
    // The ids go into block 1 while the next insertion goes to block 0. Getting 3 there, not 0,
    // shows that the search for a free id covers the other blocks too.
    for (const int id : {0, 1, 2, 4}) ASSERT_EQ(Fx::Insert(*core, 1, Bytes(8, static_cast<std::uint8_t>(id)), id), FDIErrorCodes::None);
    ASSERT_EQ(Fx::Insert(*core, 0, Bytes(8, 0x33), -1), FDIErrorCodes::None);
    EXPECT_EQ(core->Flash().UnitHeaderAt(0)->GetId(Fx::kOrder), 3u);
    // With 3 now taken, 0 to 4 are in use and the next free id is 5.
    EXPECT_EQ(core->FindFirstAvailableId(0), 5);
}

// Insertion does not look for the element: a second one makes both unreadable.
TYPED_TEST(ElementWrite, InsertingAnElementTwiceLeavesItUnreadable) {
    using Fx = TestFixture;
    const auto core = Fx::Blank();
    EXPECT_EQ(Fx::Insert(*core, 0, Bytes(8, 1), 5), FDIErrorCodes::None);
    // The second insertion succeeds and lands in another block, so None says nothing about whether
    // the id was free. A caller replacing an element has to deal with the old unit itself.
    EXPECT_EQ(Fx::Insert(*core, 1, Bytes(8, 2), 5), FDIErrorCodes::None);
    EXPECT_EQ(core->ValidateElement(5, 0, nullptr, nullptr), -1);
    EXPECT_EQ(core->FetchElementData(5, 0), std::nullopt);
}

// Size and Offset are 16-bit fields: a unit they cannot describe is refused,
// not written with a wrapped value, even where the block has the room.
TYPED_TEST(ElementWrite, AUnitItsHeaderCannotDescribeFindsNoRoom) {
    using Fx = TestFixture;
    using Core = typename Fx::Core;
    // Block 0 takes data and block 1 is the spare. With units of one byte, Size and Offset equal
    // byte counts, so the 16-bit limit of 65535 is reached well before a block of 131072 bytes is
    // full.
    Core core(2, 131072, 1, Fx::kOrder);  // granularity 1: units of one byte
    const auto blank = core.FDIRawStream();
    // Size would be 70000, which would wrap to 4464 in 16 bits.
    EXPECT_EQ(Fx::Insert(core, 0, Bytes(70000, 1), 1), FDIErrorCodes::FlashFull);
    EXPECT_EQ(core.FDIRawStream(), blank);

    // 60000 fits both fields, which sets up the next insertion: its Size of 10000 is fine, and its
    // Offset is what goes too far.
    ASSERT_EQ(Fx::Insert(core, 0, Bytes(60000, 2), 1), FDIErrorCodes::None);
    const auto once = core.FDIRawStream();
    EXPECT_EQ(Fx::Insert(core, 0, Bytes(10000, 3), 2), FDIErrorCodes::FlashFull);  // Offset would be 70000
    EXPECT_EQ(core.FDIRawStream(), once);
    EXPECT_EQ(core.FetchElementData(1, 0), Bytes(60000, 2));
}

// Free space is what lies between the end of the last header and the start
// of its data; a block passes while that is at least 40 % of the block.
TYPED_TEST(ElementWrite, ABlockBelowFortyPercentFreeIsReported) {
    using Fx = TestFixture;
    using Builder = typename Fx::Builder;
    struct Case {
        const char* name;
        int granule, lastSlot;
        std::uint64_t lastOffset;
        bool passes;
    };
    // 40 % of 65536 is 26214.4, so 26215 is the smallest free space that passes and 26214 the
    // largest that fails. At granularity 1, one more in Offset takes away one byte.
    const std::uint64_t exact = 65520 - Fx::H - 26215;  // the Offset that leaves 26215 bytes at granularity 1
    // With two headers in version 2, Offset 1222 puts the data at 65520 - 39104 = 26416 and leaves
    // 26400 bytes, which passes. Offset 1229 puts it at 26192 and leaves 26176. In the last case
    // the data starts at 0, below the header's end, and the negative space must fail too.
    const Case cases[] = {
        {"Offset 1222 after one header, 40 %", 32, 1, 1222, true},
        {"Offset 1229 after one header, 39 %", 32, 1, 1229, false},
        {"26215 bytes free", 1, 0, exact, true},
        {"26214 bytes free", 1, 0, exact + 1, false},
        {"data reaching below the header", 1, 0, 65520, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Builder image(3, kBlock, Fx::kOrder, c.granule);
        image.BlocksInUse(3);
        // Earlier slots get Offset 1, far from the limit, so the outcome depends on the last
        // header alone.
        for (int slot = 0; slot < c.lastSlot; ++slot) image.Header(1, slot, {.id = 1, .offset = 1});
        image.Header(1, c.lastSlot, {.id = 2, .offset = c.lastOffset});
        const auto core = image.Core();
        EXPECT_EQ(core->IsBlockHasEnoughFreeSpace(1), c.passes);
        // Returns the index of the block that falls short, or -1 when none does. Blocks 0 and 2
        // have no headers and pass, so block 1 decides the result.
        EXPECT_EQ(static_cast<IFDI&>(*core).ValidateFreeSpace(), c.passes ? -1 : 1);
    }
}

TYPED_TEST(ElementWrite, FreeSpaceIsJudgedOnBlocksInUseWithHeadersOnly) {
    using Fx = TestFixture;
    using T = typename Fx::T;
    typename Fx::Builder image(4, kBlock, Fx::kOrder);
    image.BlocksInUse(4);
    // Block 0: a list that reaches its BLOCK_INFO fails. Block 1: the same,
    // but updating, passes. Blocks 2 and 3: no headers.
    for (int slot = 0; slot < (kBlock - 16) / Fx::H; ++slot) {
        // Filling all the slots leaves no gap between the header list and the BLOCK_INFO, whatever
        // the units' own offsets say.
        image.Header(0, slot, {.id = 1, .status = T::UNIT_STATUS_INVALID});
        image.Header(1, slot, {.id = 1, .status = T::UNIT_STATUS_INVALID});
    }
    image.Block(1, 1, T::BLOCK_STATUS_UPDATING);
    const auto core = image.Core();
    EXPECT_FALSE(core->IsBlockHasEnoughFreeSpace(0));
    EXPECT_TRUE(core->IsBlockHasEnoughFreeSpace(1));
    EXPECT_TRUE(core->IsBlockHasEnoughFreeSpace(2));
    // Block 1 is just as full but is passed over as updating, so block 0 is the one reported.
    EXPECT_EQ(core->ValidateFreeSpace(), 0);
    EXPECT_THROW(core->IsBlockHasEnoughFreeSpace(-1), std::out_of_range);
    EXPECT_THROW(core->IsBlockHasEnoughFreeSpace(4), std::out_of_range);

    // Of two blocks filled past 60 %, the lower is reported.
    const auto fresh = Fx::Blank();
    // 40000 bytes are 1250 granules and leave 25520 less one header, under the 26215 needed. Block
    // 2 is filled before block 1, so the answer 1 follows block order, not the order of insertion.
    ASSERT_EQ(Fx::Insert(*fresh, 2, Bytes(40000, 0), 1), FDIErrorCodes::None);
    ASSERT_EQ(Fx::Insert(*fresh, 1, Bytes(40000, 0), 2), FDIErrorCodes::None);
    EXPECT_EQ(fresh->ValidateFreeSpace(), 1);
}

TEST(ElementWriteFreeSpace, ABlankImageHasNoBlockShortOfSpace) {
    for (const auto version : {FDIVersion::V2x, FDIVersion::V5x}) {
        const auto fdi = FDIEntity::CreateFDI(8, 65536, 32, ByteOrder::BigEndian, version);
        ASSERT_TRUE(fdi);
        EXPECT_EQ(fdi->ValidateFreeSpace(), -1);
    }
    // An image of no blocks has nothing to judge and gives -1, the same answer as one where every
    // block passes.
    EXPECT_EQ(FDIEntity::CreateFDI(0, 65536, 32, ByteOrder::LittleEndian, FDIVersion::V5x)->ValidateFreeSpace(), -1);
}

}  // namespace
