// Element read-back: the bytes of each form, the searches that follow group and
// sequence tables to their units, and the bounds of every copy.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "core/fdi_core.h"
#include "support/bytes.h"
#include "support/formats.h"
#include "support/image_builder.h"

using namespace Kestrom;
using fdipack_test::AllFormats;
using fdipack_test::Bytes;
using fdipack_test::Counting;
using fdipack_test::FormatName;
using fdipack_test::FormatTest;
using fdipack_test::ImageBuilder;
using fdipack_test::Slice;

namespace {

// Block 1 starts at this position, so kBlock + 100 falls inside block 1 and -kBlock is one whole
// block before the image.
constexpr int kBlock = 65536;

template <class F>
class ElementReadback : public FormatTest<F> {
protected:
    using Base = FormatTest<F>;
    using typename Base::T;
    using typename Base::Unit;
    static constexpr int kSequenceAttr = T::UNIT_ATTR_SEQUENCE_TABLE;

    // Type is not set here, and status defaults to valid. A test passes the third argument to make
    // a header that matches in id and attribute and still must be skipped.
    static Unit Sequence(std::uint64_t id, std::uint64_t offset, std::uint64_t status = T::UNIT_STATUS_VALID) {
        return {.id = id, .offset = offset, .attribute = T::UNIT_ATTR_SEQUENCE_TABLE, .status = status};
    }
    // Id is fixed at 1, so fragments made here differ in offset and table number alone, which
    // leaves the table number as the thing a search has to tell them apart by.
    static Unit Fragment(std::uint64_t offset, std::uint64_t table) {
        return {.id = 1, .offset = offset, .attribute = T::UNIT_ATTR_DATA_FRAGMENT, .table = table};
    }
};
TYPED_TEST_SUITE(ElementReadback, AllFormats, FormatName);

TYPED_TEST(ElementReadback, AnElementTheLookUpRefusesReadsBackAsNothing) {
    using Fx = TestFixture;
    auto image = Fx::InUse();
    // Id 1 has a single-instance header in both blocks, which makes it ambiguous, while id 2 has
    // none. Both must give nullopt, which is a different answer from an empty vector.
    image.Header(0, 0, {.id = 1, .offset = 1}).Header(1, 0, {.id = 1, .offset = 1});
    const auto core = image.Core();
    EXPECT_EQ(core->FetchElementData(2, 0), std::nullopt);  // absent
    EXPECT_EQ(core->FetchElementData(1, 0), std::nullopt);  // two single-instance units
}

TYPED_TEST(ElementReadback, ASingleInstanceUnitReadsBackToTheEndOfItsLastGranule) {
    using Fx = TestFixture;
    auto image = Fx::InUse();
    const auto data = Counting(64, 0x40);
    // Size counts granules: 2 of 32 bytes give the 64 bytes expected back. Offset 2 places the
    // data 64 bytes below the BLOCK_INFO at the block's end.
    image.Header(0, 0, {.id = 1, .size = 2, .offset = 2}, data);
    EXPECT_EQ(image.Core()->FetchElementData(1, 0), data);
}

TYPED_TEST(ElementReadback, AMultiInstanceUnitReadsBackItsValidInstanceOnly) {
    using Fx = TestFixture;
    using State = typename Fx::State;
    auto image = Fx::InUse();
    const auto instances = Counting(18, 0x80);
    // Three instances of 6 bytes fill the 18 bytes. The valid one has index 1, so the read must
    // start at byte 6 and stop before byte 12.
    image.MultiInstance(0, 0, {.id = 1, .offset = 1}, 6, {State::Invalid, State::Valid, State::Empty}, instances);
    EXPECT_EQ(image.Core()->FetchElementData(1, 0), Slice(instances, 6, 6));
}

TYPED_TEST(ElementReadback, AFragmentedElementReadsBackInTableOrder) {
    using Fx = TestFixture;
    // Each inner list stands for one sequence table, and its numbers are the Sizes of that table's
    // fragments in granules. {{1, 1}, {2}} is therefore two tables with three fragments.
    struct Case {
        const char* name;
        int granule;
        std::vector<std::vector<std::uint64_t>> fragments;
        bool needsTableNumbers;
    };
    const Case cases[] = {
        {"three fragments of Size 1, 1 and 2", 32, {{1, 1, 2}}, false},
        {"the same at granularity 128", 128, {{1, 1, 2}}, false},
        {"two sequence tables, found by table numbers 0 and 1", 32, {{1, 1}, {2}}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A sequence table has to fit one granule. At 32 bytes, three entries of 10 bytes fit in
        // version 2, but three of 12 bytes do not in version 5; the case at granularity 128 covers
        // that format.
        if (!Fx::SequenceTablesHold(c.fragments, c.granule)) continue;
        // With two sequence tables the fragments are told apart by table number. Version 2 headers
        // read 0 for every table, so the case has no meaning there.
        if (c.needsTableNumbers && !Fx::kHasTableNumbers) continue;
        auto image = Fx::InUse(2, c.granule);
        const auto layout = image.FragmentedElement(1, c.fragments);
        const auto core = image.Core();
        ASSERT_EQ(core->FetchElementData(1, 0), layout.bytes);
        EXPECT_EQ(core->FDIRawStream(), image.bytes()) << "reading changes nothing";
    }
}

// The order is the sequence table's, not the order of the fragments' headers.
TYPED_TEST(ElementReadback, SequenceEntriesDecideTheOrderOfTheBytes) {
    using Fx = TestFixture;
    auto image = Fx::InUse(2, 128);
    // At granularity 128 the Sizes 1, 1 and 2 give parts of 128, 128 and 256 bytes, found at 0,
    // 128 and 256 of layout.bytes.
    const auto layout = image.FragmentedElement(1, {{1, 1, 2}});
    // The table is overwritten to name instance 3 first, then 1 and 2. The fragments' headers and
    // data stay put, so a read that followed header order would return the old sequence and fail.
    image.Entries(layout.sequenceData[0], {{.logBlk = 1, .instance = 3, .size = 2},
                                           {.logBlk = 1, .instance = 1, .size = 1},
                                           {.logBlk = 1, .instance = 2, .size = 1}});
    // Instance 3 comes first, 256 bytes from position 256, followed by the two parts of 128 bytes
    // in their former order.
    Bytes expected = Slice(layout.bytes, 256, 256);
    for (const auto& part : {Slice(layout.bytes, 0, 128), Slice(layout.bytes, 128, 128)})
        expected.insert(expected.end(), part.begin(), part.end());
    EXPECT_EQ(image.Core()->FetchElementData(1, 0), expected);
}

TYPED_TEST(ElementReadback, AnElementOfNoBytesReadsBackAsAnEmptyVector) {
    using Fx = TestFixture;
    using State = typename Fx::State;
    auto multi = Fx::InUse();
    // The instance size is 0 and the first instance is valid, so the element exists and has no
    // bytes. The result must be an engaged optional holding an empty vector, not nullopt.
    multi.MultiInstance(0, 0, {.id = 1, .offset = 1}, 0, {State::Valid, State::Empty, State::Empty}, {});
    EXPECT_EQ(multi.Core()->FetchElementData(1, 0), Bytes{});

    // A group table with no entries written behind its header leads to no fragments, and this too
    // counts as an element that is present but empty.
    auto group = Fx::InUse();
    group.Header(0, 0, {.id = 1, .offset = 1, .attribute = Fx::T::UNIT_ATTR_GROUP_TABLE});
    EXPECT_EQ(group.Core()->FetchElementData(1, 0), Bytes{});
}

// Counts valid headers of the id, type and attribute from the first byte of
// the block, whatever position inside it the search is given.
TYPED_TEST(ElementReadback, FindTableInstanceNamesTheNthMatchingHeader) {
    using Fx = TestFixture;
    using T = typename Fx::T;
    auto image = Fx::InUse();
    // Slots 0, 3 and 5 match. Slot 1 differs in id, slot 2 in status and slot 4 in attribute, so
    // each condition of the search has one header that tests it alone.
    image.Header(0, 0, Fx::Sequence(1, 1))
        .Header(0, 1, Fx::Sequence(2, 2))                           // another id
        .Header(0, 2, Fx::Sequence(1, 3, T::UNIT_STATUS_INVALID))  // not valid
        .Header(0, 3, Fx::Sequence(1, 4))
        .Header(0, 4, {.id = 1, .offset = 5})  // another attribute
        .Header(0, 5, Fx::Sequence(1, 6));
    const auto core = image.Core();
    struct Case {
        int sectorStart, instance;
        FDIErrorCodes status;
        int found;
    };
    const int H = Fx::H;
    // On failure the position is still written: instance 4 leaves the third and last match, 5 * H,
    // and instance -1 runs through the same list. Instance 0 gives -1. Callers must therefore go
    // by the status, not the position. Starting at 4 * H still finds slot 3, because counting
    // begins at the block's first byte.
    const Case cases[] = {
        {0, 1, FDIErrorCodes::None, 0},
        {0, 2, FDIErrorCodes::None, 3 * H},
        {4 * H, 2, FDIErrorCodes::None, 3 * H},
        {0, 3, FDIErrorCodes::None, 5 * H},
        {0, 4, FDIErrorCodes::Failure, 5 * H},
        {0, 0, FDIErrorCodes::Failure, -1},
        {0, -1, FDIErrorCodes::Failure, 5 * H},
        {kBlock + 100, 1, FDIErrorCodes::Failure, -1},
        {2 * kBlock, 1, FDIErrorCodes::Failure, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "start " << c.sectorStart << ", instance " << c.instance);
        // No case expects 12345, so a search that left the output untouched would be noticed.
        int found = 12345;
        EXPECT_EQ(core->FindTableInstance(c.sectorStart, 1, 0, c.instance, Fx::kSequenceAttr, &found), c.status);
        EXPECT_EQ(found, c.found);
    }
}

// A position before the image (no logical block: -1) rounds down to a
// negative block start and finds nothing, not block 0.
TYPED_TEST(ElementReadback, FindTableInstanceRoundsNegativeStartsDown) {
    using Fx = TestFixture;
    auto image = Fx::InUse();
    image.Header(0, 0, Fx::Sequence(1, 1));
    const auto core = image.Core();
    // Division that truncates toward zero would turn -1 and -H into block 0 and find the header
    // there. Rounding down puts all three starts in the block beginning at -65536.
    for (const int start : {-1, -Fx::H, -kBlock}) {
        SCOPED_TRACE(start);
        // Starts at 0, the position of the one real header, so the -1 expected below can come only
        // from the search.
        int found = 0;
        EXPECT_EQ(core->FindTableInstance(start, 1, 0, 1, Fx::kSequenceAttr, &found), FDIErrorCodes::Failure);
        EXPECT_EQ(found, -1);
    }
}

// Version 2 headers read table number 0 whatever the flash holds.
TYPED_TEST(ElementReadback, FindFragmentInstanceMatchesTheTableNumber) {
    using Fx = TestFixture;
    auto image = Fx::InUse();
    // Block 1 holds three fragments of one id with table numbers 0, 1 and 1. Version 2 reads all
    // three as table 0.
    image.Header(1, 0, Fx::Fragment(1, 0)).Header(1, 1, Fx::Fragment(2, 1)).Header(1, 2, Fx::Fragment(3, 1));
    const auto core = image.Core();
    const bool v5 = Fx::kHasTableNumbers;
    int found = -1;
    // Asks for the second fragment of table 1. Version 5 finds it in slot 2; version 2 sees no
    // fragment of table 1 and reports -1.
    EXPECT_EQ(core->FindFragmentInstance(kBlock, 1, 0, 2, 1, &found), v5 ? FDIErrorCodes::None : FDIErrorCodes::Failure);
    EXPECT_EQ(found, v5 ? kBlock + 2 * Fx::H : -1);
    // Asks for the third fragment of table 0. Version 2 counts slots 0, 1 and 2. Version 5 has one
    // match, so it fails and leaves that match's position, kBlock.
    EXPECT_EQ(core->FindFragmentInstance(kBlock, 1, 0, 3, 0, &found), v5 ? FDIErrorCodes::Failure : FDIErrorCodes::None);
    EXPECT_EQ(found, v5 ? kBlock : kBlock + 2 * Fx::H);
    // Unlike FindTableInstance, the search starts at the position given.
    EXPECT_EQ(core->FindFragmentInstance(kBlock + Fx::H, 1, 0, 1, 0, &found), v5 ? FDIErrorCodes::Failure : FDIErrorCodes::None);
}

// A header slot that would reach past the end of the image ends the search,
// also where the block's BLOCK_INFO bound lies beyond the image.
TYPED_TEST(ElementReadback, TheSearchesEndAtTheLastWholeHeaderOfTheImage) {
    using Fx = TestFixture;
    for (const int blockSize : {65536, 131072}) {
        SCOPED_TRACE(blockSize);
        // No empty slot anywhere: every status reads 0.
        ImageBuilder<typename Fx::T> image(1, blockSize, Fx::kOrder);
        std::fill(image.bytes().begin(), image.bytes().end(), std::uint8_t{0});
        const auto core = image.Core();
        int found = 0;
        // The last start leaves H - 1 bytes, one too few for a header, and the one before it
        // leaves 4. From 0 the search walks the whole block without meeting an empty slot to stop
        // at.
        for (const int start : {0, blockSize - 4, blockSize - Fx::H + 1}) {
            EXPECT_EQ(core->FindTableInstance(start, 1, 0, 1, Fx::kSequenceAttr, &found), FDIErrorCodes::Failure);
            EXPECT_EQ(core->FindFragmentInstance(start, 1, 0, 1, 0, &found), FDIErrorCodes::Failure);
        }
    }
}

// The search of a block's headers ends at its BLOCK_INFO, counted from the
// position given: with every header slot of block 0 filled and its erase
// counts 0 (so that the BLOCK_INFO does not read as an empty slot), a search
// from 24 stops at 65544, where block 1's second header matches.
TEST(ElementReadbackBounds, FindTableInstanceStopsAtTheBlockInfoOfItsStart) {
    using T = FDI_TYPE_V2;
    ImageBuilder<T> image(2, kBlock);
    image.BlocksInUse(2);
    constexpr int kSlots = (kBlock - 16) / ImageBuilder<T>::kHeaderSize;
    for (int slot = 0; slot < kSlots; ++slot) image.Header(0, slot, {.id = 2, .offset = 1});
    image.Bytes(kBlock - 16, Bytes(8, 0));  // EraseCount and PhysicalEraseCount
    image.Header(1, 0, {.id = 2, .offset = 1})
        .Header(1, 1, {.id = 1, .offset = 2, .attribute = T::UNIT_ATTR_SEQUENCE_TABLE});
    const auto core = image.Core();
    int found = 0;
    EXPECT_EQ(core->FindTableInstance(24, 1, 0, 1, T::UNIT_ATTR_SEQUENCE_TABLE, &found), FDIErrorCodes::Failure);
    EXPECT_EQ(found, -1);
}

// A group entry whose logical block is in no block in use ends the read with
// the bytes gathered so far; a fragment that does not fit is cut.
TYPED_TEST(ElementReadback, FetchFragmentedKeepsWhatItGathered) {
    using Fx = TestFixture;
    auto image = Fx::InUse();
    const auto layout = image.FragmentedElement(1, {{1, 2}});
    const int group = static_cast<int>(layout.groupHeader);
    {
        // Sound, the read ends at the first empty group entry.
        Bytes sound(96, 0);
        EXPECT_EQ(image.Core()->FetchFragmented(group, 96, sound), FDIErrorCodes::None);
        EXPECT_EQ(sound, layout.bytes);
    }
    image.Entries(layout.groupData + Fx::E, {{.logBlk = 7, .instance = 1}});
    const auto core = image.Core();

    Bytes whole(160, 0);
    EXPECT_EQ(core->FetchFragmented(group, 160, whole), FDIErrorCodes::Failure);
    EXPECT_EQ(Slice(whole, 0, 96), layout.bytes);
    EXPECT_EQ(Slice(whole, 96, 64), Bytes(64, 0));

    Bytes cut(50, 0);
    EXPECT_EQ(core->FetchFragmented(group, 50, cut), FDIErrorCodes::Failure);
    EXPECT_EQ(cut, Slice(layout.bytes, 0, 50));
}

TYPED_TEST(ElementReadback, FetchSingleInstanceCopiesAShorterUnitWholeAndFails) {
    using Fx = TestFixture;
    auto image = Fx::InUse();
    const auto data = Counting(32, 1);
    image.Header(0, 0, {.id = 1, .offset = 1}, data);
    const auto core = image.Core();
    // The unit is one granule of 32 bytes, so a request for 40 copies 32, leaves the last 8
    // untouched and fails.
    Bytes buffer(40, 0);
    EXPECT_EQ(core->FetchSingleInstance(0, 40, buffer), FDIErrorCodes::Failure);
    EXPECT_EQ(Slice(buffer, 0, 32), data);
    EXPECT_EQ(Slice(buffer, 32, 8), Bytes(8, 0));
    // Asking for less than the unit holds is no error: the size given sets how much is copied.
    EXPECT_EQ(core->FetchSingleInstance(0, 20, buffer), FDIErrorCodes::None);
    // The unit could supply 20 bytes, but the span has room for 10. The size asked is checked
    // against the buffer as well as the unit.
    EXPECT_EQ(core->FetchSingleInstance(0, 20, std::span<std::uint8_t>(buffer).first(10)), FDIErrorCodes::Failure);
}

}  // namespace
