// Element look-up: the three forms, the checks of their units against each
// other, the multi-instance record and the reclaim report, in every format.
#include <gtest/gtest.h>

#include <pthread.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <vector>

#include "core/fdi_core.h"
#include "support/formats.h"
#include "support/image_builder.h"

using namespace Kestrom;
using fdipack_test::AllFormats;
using fdipack_test::FormatName;
using fdipack_test::FormatTest;
using fdipack_test::ImageBuilder;

namespace {

// Block size the expected positions are written in: the first header of block n is at n * kBlock,
// so a unit in block 1, slot 0 is reported at 65536. The fixture's images must be built with this
// same block size.
constexpr int kBlock = 65536;
// A size no case here expects, put in before a look-up so that a test can tell "size not written"
// from any size reported.
constexpr int kUntouched = 4321;

// What one look-up reported. A position is that of the element's leading header in the image, not
// of its data; -1 means refused.
struct Found {
    int pos;
    int size;
    int reclaim;
};

// Helpers that describe units of element 1, and one that looks an element up. They are all static
// and keep no state, so a test reaches them through Fx and lays out its own image. The unit
// helpers take the Offset first; an id or a Size comes second and may be left out.
template <class F>
class ElementLookup : public FormatTest<F> {
protected:
    using Base = FormatTest<F>;
    using typename Base::T;
    using typename Base::Builder;
    using typename Base::Unit;
    using typename Base::State;

    // Builds a fresh engine from the image for every call, so look-ups on one image do not
    // influence each other. No index is handed over. The reclaim count starts at -7, which no test
    // expects, so a look-up that forgets to write it is noticed.
    static Found Lookup(const Builder& image, int id, int type = 0) {
        const auto core = image.Core();
        Found found{-1, kUntouched, -7};
        found.pos = core->ValidateElement(id, type, &found.size, &found.reclaim);
        return found;
    }
    // The second argument is the id: Single(1, 2) is element 2 at Offset 1.
    static Unit Single(std::uint64_t offset, std::uint64_t id = 1) { return {.id = id, .offset = offset}; }
    // Fragments made here keep the builder's default Size. A fragment that needs another Size is
    // spelled out by its test.
    static Unit Fragment(std::uint64_t offset, std::uint64_t id = 1) {
        return {.id = id, .offset = offset, .attribute = T::UNIT_ATTR_DATA_FRAGMENT};
    }
    // Offset counts granules back from the top of the block and names the unit's lowest one. A
    // table of Size n therefore needs an Offset of at least n, and Group(n, n) fills granules n
    // down to 1.
    static Unit Group(std::uint64_t offset, std::uint64_t size = 1) {
        return {.id = 1, .size = size, .offset = offset, .attribute = T::UNIT_ATTR_GROUP_TABLE};
    }
    // Size is fixed at 1 because a sequence table of Size 2 is refused, as one of the fault cases
    // below shows.
    static Unit Sequence(std::uint64_t offset) {
        return {.id = 1, .size = 1, .offset = offset, .attribute = T::UNIT_ATTR_SEQUENCE_TABLE};
    }
    // A sound multi-instance unit of element 1: three instances of 6 bytes, the first valid.
    static void Multi(Builder& image, int block, int slot, std::uint64_t offset) {
        // The 18 bytes are the three instances of 6 bytes laid end to end.
        image.MultiInstance(block, slot, {.id = 1, .offset = offset}, 6, {State::Valid, State::Empty, State::Empty},
                            std::vector<std::uint8_t>(18, 0xA5));
    }
};
// Each test below runs once for every format in AllFormats, so expected values are written with
// Fx::H, Fx::E and the format's traits where formats differ.
TYPED_TEST_SUITE(ElementLookup, AllFormats, FormatName);

// A refusal leaves the caller's size alone but still sets the reclaim count, here to 0.
TYPED_TEST(ElementLookup, AnAbsentElementIsRefusedAndNothingIsReported) {
    using Fx = TestFixture;
    auto image = Fx::InUse();
    image.Header(0, 0, Fx::Single(1));
    // Element 1 exists and 65537 is 1 in its low 16 bits, so an id cut to 16 bits before the
    // comparison would wrongly be found.
    for (const int id : {2, -1, 65536 + 1}) {
        SCOPED_TRACE(id);
        const auto found = Fx::Lookup(image, id);
        EXPECT_EQ(found.pos, -1);
        EXPECT_EQ(found.size, kUntouched);
        EXPECT_EQ(found.reclaim, 0);
    }
}

TYPED_TEST(ElementLookup, ASingleInstanceUnitHasItsWholeGranules) {
    using Fx = TestFixture;
    auto image = Fx::InUse();
    // Element 7 stands first, so the look-up has to pass another id and go on to block 1. Size 3
    // at 32 bytes a granule gives the 96 bytes expected; the look-up reports whole granules, as
    // the header holds no finer length.
    image.Header(0, 0, {.id = 7, .offset = 1}).Header(1, 0, {.id = 1, .size = 3, .offset = 3});
    const auto found = Fx::Lookup(image, 1);
    EXPECT_EQ(found.pos, kBlock);
    EXPECT_EQ(found.size, 96);
    EXPECT_EQ(found.reclaim, 0);
    EXPECT_EQ(image.Core()->ValidateElement(1, 0, nullptr, nullptr), kBlock);  // the reports are optional
}

// Which other units of the element a single-instance or multi-instance unit
// tolerates: only data fragments met before it, which are passed over.
TYPED_TEST(ElementLookup, ASingleOrMultiInstanceElementHasNoOtherUnits) {
    using Fx = TestFixture;
    using Builder = typename Fx::Builder;
    struct Case {
        const char* name;
        std::function<void(Builder&)> layout;
        int expected;  // header position of the answer, or -1
    };
    const int second = Fx::H;
    const Case cases[] = {
        {"two single-instance units in one block",
         [](Builder& b) { b.Header(0, 0, Fx::Single(1)).Header(0, 1, Fx::Single(2)); }, -1},
        {"two single-instance units in two blocks",
         [](Builder& b) { b.Header(0, 0, Fx::Single(1)).Header(1, 0, Fx::Single(1)); }, -1},
        {"a fragment, then the single-instance unit",
         [](Builder& b) { b.Header(0, 0, Fx::Fragment(1)).Header(0, 1, Fx::Single(2)); }, second},
        {"the single-instance unit, then a fragment",
         [](Builder& b) { b.Header(0, 0, Fx::Single(1)).Header(0, 1, Fx::Fragment(2)); }, -1},
        {"a group table, then a single-instance unit",
         [](Builder& b) { b.Header(0, 0, Fx::Group(1)).Header(0, 1, Fx::Single(2)); }, -1},
        {"a sequence table, then a single-instance unit",
         [](Builder& b) { b.Header(0, 0, Fx::Sequence(1)).Header(0, 1, Fx::Single(2)); }, -1},
        {"a single-instance unit, then a group table",
         [](Builder& b) { b.Header(0, 0, Fx::Single(1)).Header(0, 1, Fx::Group(2)); }, -1},
        {"a multi-instance unit, then a single-instance unit",
         [](Builder& b) { Fx::Multi(b, 0, 0, 1); b.Header(0, 1, Fx::Single(2)); }, -1},
        {"a single-instance unit, then a multi-instance unit",
         [](Builder& b) { b.Header(0, 0, Fx::Single(1)); Fx::Multi(b, 0, 1, 2); }, -1},
        {"a fragment, then the multi-instance unit",
         [](Builder& b) { b.Header(0, 0, Fx::Fragment(1)); Fx::Multi(b, 0, 1, 2); }, second},
        {"two multi-instance units",
         [](Builder& b) { Fx::Multi(b, 0, 0, 1); Fx::Multi(b, 0, 1, 2); }, -1},
        {"a group table, then a multi-instance unit",
         [](Builder& b) { b.Header(0, 0, Fx::Group(1)); Fx::Multi(b, 0, 1, 2); }, -1},
        {"a multi-instance unit, then a sequence table",
         [](Builder& b) { Fx::Multi(b, 0, 0, 1); b.Header(0, 1, Fx::Sequence(2)); }, -1},
        // Two faults of different kinds, so that neither count alone decides.
        {"single-instance, data fragment, single-instance",
         [](Builder& b) { b.Header(0, 0, Fx::Single(1)).Header(0, 1, Fx::Fragment(2)).Header(0, 2, Fx::Single(3)); }, -1},
        {"units of other ids and attributes around it",
         [](Builder& b) {
             b.Header(0, 0, Fx::Single(1, 2)).Header(0, 1, {.id = 1, .offset = 2, .attribute = 5}).Header(0, 2, Fx::Single(3));
         },
         2 * Fx::H},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto image = Fx::InUse();
        c.layout(image);
        EXPECT_EQ(Fx::Lookup(image, 1).pos, c.expected);
    }
}

// A record is accepted when its instances read: any number invalid, exactly
// one valid, then any number empty.
TYPED_TEST(ElementLookup, AMultiInstanceRecordNamesItsOneValidInstance) {
    using Fx = TestFixture;
    using T = typename Fx::T;
    using State = typename Fx::State;
    constexpr auto V = State::Valid, I = State::Invalid, X = State::Empty, A = State::Allocating;
    std::int64_t fit = 0, sum = 0;
    T::GetMultiInstInfo(32, 1, 0, fit, sum);  // how many 1-byte instances a 32-byte granule holds
    std::vector<State> fitting(static_cast<std::size_t>(fit), X), tooMany(static_cast<std::size_t>(fit) + 1, X);
    fitting[0] = tooMany[0] = V;
    struct Case {
        const char* name;
        std::uint64_t instanceSize;
        std::vector<State> states;
        int valid;  // the instance named, or -1
        bool allocating;
    };
    const Case cases[] = {
        {"invalid, valid, empty", 6, {I, V, X}, 1, false},
        {"valid, empty, empty", 6, {V, X, X}, 0, false},
        {"invalid, invalid, valid", 6, {I, I, V}, 2, false},
        {"the largest instance size, 8", 8, {V, X, X}, 0, false},
        {"as many instances as a granule holds", 1, fitting, 0, false},
        {"an invalid instance after the valid one", 6, {V, X, I}, -1, false},
        {"an empty instance before the valid one", 6, {X, V, X}, -1, false},
        {"two valid instances", 6, {V, V, X}, -1, false},
        {"no valid instance", 6, {I, I, I}, -1, false},
        {"two instances only", 6, {V, X}, -1, false},
        {"an instance size of 9", 9, {V, X, X}, -1, false},
        {"more instances than a granule holds", 1, tooMany, -1, false},
        {"an instance being written", 6, {I, A, X}, -1, true},
        // Two faults of different kinds, so that neither count alone decides.
        {"valid, invalid, valid", 6, {V, I, V}, -1, false},
        {"empty, valid, valid", 6, {X, V, V}, -1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto image = Fx::InUse();
        const std::size_t n = c.states.size();
        image.MultiInstance(0, 0, {.id = 1, .offset = 1}, c.instanceSize, c.states,
                            std::vector<std::uint8_t>(n * c.instanceSize, 0x5A));
        const auto core = image.Core();
        const auto record = static_cast<int>(image.DataPos(0, 1));
        const int expected = c.valid < 0 ? -1
                                         : static_cast<int>(Fx::Builder::InstancesPos(record, n) +
                                                            static_cast<std::size_t>(c.valid) * c.instanceSize);
        bool allocating = !c.allocating;
        EXPECT_EQ(core->ValidateMultiInstance(record, &allocating), expected);
        EXPECT_EQ(allocating, c.allocating);

        const auto found = Fx::Lookup(image, 1);
        EXPECT_EQ(found.pos, c.valid < 0 ? -1 : 0);
        EXPECT_EQ(found.reclaim, c.allocating ? 1 : 0);
        if (c.valid >= 0) {
            EXPECT_EQ(found.size, static_cast<int>(c.instanceSize));
        }
    }
}

// Version 2 headers carry no table number, so only an element whose fragments
// all hang off the first group entry can be found there.
TYPED_TEST(ElementLookup, AFragmentedElementSumsItsFragments) {
    using Fx = TestFixture;
    // Each inner list is one sequence table and so one group entry; its numbers are the Sizes of
    // that table's fragments in granules.
    struct Case {
        const char* name;
        int granule;
        std::vector<std::vector<std::uint64_t>> fragments;
        int size;
        bool needsTableNumbers;
    };
    // The sizes are the sum of the fragments times the granule: (1 + 1 + 2) * 32 = 128, the same
    // at 128 gives 512, and three fragments of 1 at 128 give 384.
    const Case cases[] = {
        {"three fragments in one sequence table", 32, {{1, 1, 2}}, 128, false},
        {"the same at granularity 128", 128, {{1, 1, 2}}, 512, false},
        {"two sequence tables, the second fragment with table number 1", 32, {{1, 1}, {2}}, 128, true},
        {"three sequence tables of one fragment each", 128, {{1}, {1}, {1}}, 384, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A sequence table is one granule, and 32 bytes hold three entries in some formats but
        // only two in others. Such a format skips the case here and meets the same fragments at
        // granularity 128.
        if (!Fx::SequenceTablesHold(c.fragments, c.granule)) continue;
        auto image = Fx::InUse(2, c.granule);
        const auto layout = image.FragmentedElement(1, c.fragments);
        const auto found = Fx::Lookup(image, 1);
        // Without table numbers, fragments of a second or third sequence table cannot be told from
        // those of the first, so the element must be refused rather than given a wrong size.
        if (c.needsTableNumbers && !Fx::kHasTableNumbers) {
            EXPECT_EQ(found.pos, -1);
        } else {
            EXPECT_EQ(found.pos, static_cast<int>(layout.groupHeader));
            EXPECT_EQ(found.size, c.size);
        }
    }
}

// A sequence table is read only as far as its one granule holds entries: an
// entry beyond that is never counted.
TYPED_TEST(ElementLookup, ASequenceTableIsReadOnlyWithinItsGranule) {
    using Fx = TestFixture;
    using Entry = typename Fx::Entry;
    const int room = 32 / Fx::E;  // 3 or 2
    // The table is the same both times, with room + 1 entries; only the number of fragments
    // changes. With room fragments, reading past the granule would meet an entry that names no
    // fragment and refuse a sound element. With room + 1, it would wrongly accept an element whose
    // last fragment no counted entry names.
    for (const int fragments : {room, room + 1}) {
        SCOPED_TRACE(fragments);
        auto image = Fx::InUse();
        std::vector<Entry> entries;
        // Instances count from 1 within the block, so entry j names the fragment written to slot j
        // of block 1.
        for (int j = 0; j < room + 1; ++j) entries.push_back({.logBlk = 1, .instance = static_cast<std::uint64_t>(j) + 1});
        // The sequence table's data at Offset 3; the granule above it (Offset 2)
        // is free and takes the entry written past its end.
        image.Table(0, 0, Fx::Group(1), {{.logBlk = 0, .instance = 1}}).Table(0, 1, Fx::Sequence(3), entries);
        for (int f = 0; f < fragments; ++f) image.Header(1, f, Fx::Fragment(static_cast<std::uint64_t>(f) + 1));
        const auto found = Fx::Lookup(image, 1);
        EXPECT_EQ(found.pos, fragments == room ? 0 : -1);
        if (fragments == room) {
            // One granule for each entry read: 96 bytes where three entries fit, 64 where two do.
            EXPECT_EQ(found.size, 32 * room);
        }
    }
}

// Each check of a fragmented element, on a sound three-fragment element.
TYPED_TEST(ElementLookup, EveryFaultOfAFragmentedElementRefusesIt) {
    using Fx = TestFixture;
    using T = typename Fx::T;
    using Builder = typename Fx::Builder;
    using Layout = typename Builder::Fragmented;
    using State = typename Fx::State;
    constexpr std::uint64_t kNotValid = 0x00;
    const std::size_t E = Fx::E;
    struct Case {
        const char* name;
        std::function<void(Builder&, const Layout&)> damage;
    };
    const auto extraTable = [](Builder& b, const Layout& l, typename Fx::Unit unit) {
        unit.offset = l.nextTableOffset;
        b.Header(0, l.nextTableSlot, unit);
    };
    const Case cases[] = {
        {"a single-instance unit after the group table",
         [&](Builder& b, const Layout& l) { extraTable(b, l, Fx::Single(0)); }},
        {"a multi-instance unit after the group table",
         [&](Builder& b, const Layout& l) {
             b.MultiInstance(0, l.nextTableSlot, {.id = 1, .offset = l.nextTableOffset}, 6,
                             {State::Valid, State::Empty, State::Empty}, std::vector<std::uint8_t>(18));
         }},
        {"a second group table", [&](Builder& b, const Layout& l) { extraTable(b, l, Fx::Group(0)); }},
        {"a sequence table of Size 2",
         [](Builder& b, const Layout& l) { b.HeaderAt(l.sequenceHeaders[0]).SetSize(2, b.Order()); }},
        {"more sequence tables than group entries",
         [&](Builder& b, const Layout& l) { extraTable(b, l, Fx::Sequence(0)); }},
        {"a group entry that is not valid",
         [](Builder& b, const Layout& l) { b.Entries(l.groupData, {{.logBlk = 0, .instance = 1, .status = kNotValid}}); }},
        {"a sequence entry that is not valid",
         [&](Builder& b, const Layout& l) {
             b.Entries(l.sequenceData[0] + E, {{.logBlk = 1, .instance = 2, .status = kNotValid}});
         }},
        {"a group entry that names no sequence table",
         [](Builder& b, const Layout& l) { b.Entries(l.groupData, {{.logBlk = 0, .instance = 2}}); }},
        {"a group entry that names another block",
         [](Builder& b, const Layout& l) { b.Entries(l.groupData, {{.logBlk = 1, .instance = 1}}); }},
        {"a sequence entry that names no fragment",
         [&](Builder& b, const Layout& l) { b.Entries(l.sequenceData[0] + 2 * E, {{.logBlk = 1, .instance = 9, .size = 2}}); }},
        {"a sequence entry whose Size differs from its fragment's",
         [&](Builder& b, const Layout& l) { b.Entries(l.sequenceData[0] + 2 * E, {{.logBlk = 1, .instance = 3, .size = 3}}); }},
        {"a sequence table named by two group entries",
         [&](Builder& b, const Layout& l) {
             b.Entries(l.groupData + E, {{.logBlk = 0, .instance = 1}});
             extraTable(b, l, Fx::Sequence(0));  // so that the counts agree
         }},
        {"a fragment that no sequence entry names",
         [](Builder& b, const Layout& l) {
             b.Header(1, l.nextFragmentSlot, Fx::Fragment(l.nextFragmentOffset));
         }},
        // Two faults of different kinds, so that neither count alone decides.
        {"the last sequence entry not valid, and the header of the fragment it named invalid",
         [&](Builder& b, const Layout& l) {
             b.Entries(l.sequenceData[0] + 2 * E, {{.logBlk = 1, .instance = 3, .size = 2, .status = kNotValid}});
             b.HeaderAt(l.fragmentHeaders[2]).SetStatus(T::UNIT_STATUS_INVALID, b.Order());
         }},
        {"a sequence entry whose Size differs from its fragment's, and a fragment that no entry names",
         [&](Builder& b, const Layout& l) {
             b.Entries(l.sequenceData[0] + 2 * E, {{.logBlk = 1, .instance = 3, .size = 3}});
             b.Header(1, l.nextFragmentSlot, Fx::Fragment(l.nextFragmentOffset));
         }},
    };
    {
        auto image = Fx::InUse(2, 128);
        const auto layout = image.FragmentedElement(1, {{1, 1, 2}});
        ASSERT_EQ(Fx::Lookup(image, 1).pos, static_cast<int>(layout.groupHeader)) << "the sound element";
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto image = Fx::InUse(2, 128);
        const auto layout = image.FragmentedElement(1, {{1, 1, 2}});
        c.damage(image, layout);
        EXPECT_EQ(Fx::Lookup(image, 1).pos, -1);
    }
    static_assert(T::TABLE_ENTRY_VALID != kNotValid && T::TABLE_ENTRY_EMPTY != kNotValid);
}

// As many sequence tables as a group table may name (255 in version 2, 1024
// in version 5), each with no entries: an element of no bytes. One table more
// is refused, whether the group table names it or not.
TYPED_TEST(ElementLookup, SequenceTablesBeyondTheLimitAreRefused) {
    using Fx = TestFixture;
    using Entry = typename Fx::Entry;
    // The lower of the format's own limit and 1024, the most the look-up takes.
    const auto limit = static_cast<int>(std::min<std::uint64_t>(Fx::T::GetMaxEntriesInGroupTable(kBlock), 1024));
    struct Case {
        const char* name;
        // Sequence table units written to the image, whether or not a group entry names them.
        int tables;
        int named;  // group entries, naming the first tables
        bool accepted;
    };
    const Case cases[] = {
        {"as many tables as the limit, each named", limit, limit, true},
        {"one more, named too", limit + 1, limit + 1, false},
        {"one more, that no group entry names", limit + 1, limit, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto image = Fx::InUse();
        std::vector<Entry> entries;
        for (int k = 0; k < c.named; ++k) entries.push_back({.logBlk = 0, .instance = static_cast<std::uint64_t>(k) + 1});
        // Rounds the bytes of the entries up to whole 32-byte granules: 33 bytes give (33 + 31) /
        // 32 = 2. It counts every table, so the unit has room even where one goes unnamed.
        const auto groupUnits = static_cast<std::uint64_t>((c.tables * Fx::E + 31) / 32);
        // With Size and Offset equal, the group table fills the granules down to Offset
        // groupUnits. Sequence table k then takes the granule right after, at groupUnits + k + 1.
        image.Table(0, 0, Fx::Group(groupUnits, groupUnits), entries);
        // Only headers are written. The tables' data stays as the builder left it, which reads as
        // no entries, so no fragments are needed. Slot 0 belongs to the group table, hence k + 1.
        for (int k = 0; k < c.tables; ++k)
            image.Header(0, k + 1, Fx::Sequence(groupUnits + static_cast<std::uint64_t>(k) + 1));
        const auto found = Fx::Lookup(image, 1);
        EXPECT_EQ(found.pos, c.accepted ? 0 : -1);
        if (c.accepted) {
            // Zero is a real answer here: the element exists and holds nothing, unlike a refused
            // one.
            EXPECT_EQ(found.size, 0);
        }
    }
}

// Fragments met before a single-instance unit are passed over, but only 4096 are recorded.
TYPED_TEST(ElementLookup, DataFragmentsBeyond4096AreRefused) {
    using Fx = TestFixture;
    // Spreads the fragments over blocks 0 to 2: 4097 is 1400 + 1400 + 1297. Block 3 stays free for
    // the single-instance unit.
    constexpr int kPerBlock = 1400;
    for (const int fragments : {4096, 4097}) {
        SCOPED_TRACE(fragments);
        auto image = Fx::InUse(4);
        for (int f = 0; f < fragments; ++f)
            image.Header(f / kPerBlock, f % kPerBlock, Fx::Fragment(static_cast<std::uint64_t>(f % kPerBlock) + 1));
        // It has to come after every fragment, because a fragment met after the single-instance
        // unit refuses the element whatever the count.
        image.Header(3, 0, Fx::Single(1));
        EXPECT_EQ(Fx::Lookup(image, 1).pos, fragments == 4096 ? 3 * kBlock : -1);
    }
}

// Sequence entries may name one fragment more than once (other fragments then
// go unnamed); the element's size still never exceeds the image.
TYPED_TEST(ElementLookup, AnElementNeverHoldsMoreBytesThanTheImage) {
    using Fx = TestFixture;
    using Entry = typename Fx::Entry;
    constexpr std::uint64_t kLarge = 255;  // 32640 bytes at granularity 128; entry sizes are 8-bit in version 2
    for (const int times : {2, 3}) {
        SCOPED_TRACE(times);
        auto image = Fx::InUse(1, 128);  // one block of 65536 bytes
        const std::vector<Entry> entries(static_cast<std::size_t>(times), {.logBlk = 0, .instance = 1, .size = kLarge});
        image.Table(0, 0, Fx::Group(1), {{.logBlk = 0, .instance = 1}}).Table(0, 1, Fx::Sequence(2), entries);
        image.Header(0, 2, {.id = 1, .size = kLarge, .offset = 2 + kLarge, .attribute = Fx::T::UNIT_ATTR_DATA_FRAGMENT});
        for (int f = 1; f < times; ++f) image.Header(0, 2 + f, Fx::Fragment(2 + kLarge + static_cast<std::uint64_t>(f)));
        const auto found = Fx::Lookup(image, 1);
        if (times == 2) {
            EXPECT_EQ(found.pos, 0);
            EXPECT_EQ(found.size, 65280);
        } else {
            EXPECT_EQ(found.pos, -1);  // 97920 bytes from an image of 65536
        }
    }
    // Version 5 entries name fragments of up to 65535 granules: two of 5000
    // (320000 bytes, from an image of 262144), and a fragment that no entry
    // names as a second fault.
    if constexpr (Fx::T::kVersion == FDIVersion::V5x) {
        constexpr std::uint64_t kHuge = 5000;
        auto image = Fx::InUse(4);
        image.Table(3, 0, Fx::Group(1), {{.logBlk = 3, .instance = 1}})
            .Table(3, 1, Fx::Sequence(2), {{.logBlk = 0, .instance = 1, .size = kHuge}, {.logBlk = 0, .instance = 2, .size = kHuge}});
        for (const std::uint64_t offset : {1, 2})
            image.Header(0, static_cast<int>(offset) - 1,
                         {.id = 1, .size = kHuge, .offset = offset, .attribute = Fx::T::UNIT_ATTR_DATA_FRAGMENT});
        image.Header(0, 2, Fx::Fragment(3));
        EXPECT_EQ(Fx::Lookup(image, 1).pos, -1) << "two fragments of 5000 granules and a stray fragment";
    }
}

// A group table alone, with no sequence table and no fragment, is found with size 0 and not
// refused.
TYPED_TEST(ElementLookup, AGroupTableWithoutEntriesIsAnElementOfNoBytes) {
    using Fx = TestFixture;
    auto image = Fx::InUse();
    image.Header(0, 0, Fx::Group(1));
    const auto found = Fx::Lookup(image, 1);
    EXPECT_EQ(found.pos, 0);
    EXPECT_EQ(found.size, 0);
}

TYPED_TEST(ElementLookup, ADamagedFirstHeaderHidesEveryElementOfItsType) {
    using Fx = TestFixture;
    auto image = Fx::InUse();
    // Offset 0 is the damage: granules count from 1, so no data can lie there. The units in slots
    // 1 and 2 are sound themselves.
    image.Header(0, 0, {.id = 99, .offset = 0})
        .Header(0, 1, Fx::Single(1, 1))
        .Header(0, 2, {.id = 2, .offset = 2, .type = 3});
    EXPECT_EQ(Fx::Lookup(image, 1).pos, -1);
    EXPECT_EQ(Fx::Lookup(image, 99).pos, -1);
    // Type 3 starts at its own first header, in slot 2, so the damaged header of type 0 does not
    // hide it.
    EXPECT_EQ(Fx::Lookup(image, 2, 3).pos, 2 * Fx::H);
}

// With any type asked for, the two single-instance units of id 1 count as one element stored twice
// and are refused. Asked for by type, each is found alone.
TYPED_TEST(ElementLookup, AnyObjectTypeGathersTheIdOfEveryType) {
    using Fx = TestFixture;
    auto image = Fx::InUse();
    image.Header(0, 0, Fx::Single(1)).Header(0, 1, {.id = 1, .offset = 2, .type = 3});
    EXPECT_EQ(Fx::Lookup(image, 1, FDICore<typename Fx::T>::ANY_OBJECT_TYPE).pos, -1);
    EXPECT_EQ(Fx::Lookup(image, 1, 0).pos, 0);
    EXPECT_EQ(Fx::Lookup(image, 1, 3).pos, Fx::H);
}

// The scratch record of a look-up (about 100 KB) belongs to the engine: a
// look-up runs on a thread whose whole stack is smaller than the record.
TEST(ElementLookupScratch, ALookUpFitsOnASmallThreadStack) {
    // One format is enough, since the question is where the scratch record lives. A fragmented
    // element is used because it takes the look-up through its tables and fragments.
    ImageBuilder<FDI_TYPE_V5> image(2, kBlock, ByteOrder::LittleEndian, 128);
    image.BlocksInUse(2);
    const auto layout = image.FragmentedElement(1, {{1, 1, 2}});
    const auto core = image.Core();
    // Keeps the test meaningful: were the record to shrink below the 64 KiB stack given to the
    // thread, the look-up would pass even with the record on the stack.
    static_assert(sizeof(FILE_DATA_T) > 96 * 1024);

    // Carries the engine in and the answers out. It lives on this test's stack, which is sound
    // because the thread is joined before the test returns.
    struct Job {
        FDICore<FDI_TYPE_V5>* core;
        int pos, size;
    } job{core.get(), -1, -1};
    pthread_attr_t attr;
    ASSERT_EQ(pthread_attr_init(&attr), 0);
    // Some targets (aarch64 Linux, whose pages may be 64 KiB) give no thread a
    // stack this small; there the test cannot tell and says so.
    if (const int refused = pthread_attr_setstacksize(&attr, 64 * 1024)) {
        // GTEST_SKIP returns from the test, so the attributes have to be released first.
        pthread_attr_destroy(&attr);
        GTEST_SKIP() << "the target refuses a thread stack of 64 KiB (error " << refused << ")";
    }
    pthread_t thread;
    // The lambda captures nothing, as only then does it convert to the plain function pointer
    // pthread_create takes; everything it needs comes through the argument. Running out of stack
    // would crash the whole test program, not fail an expectation.
    ASSERT_EQ(pthread_create(&thread, &attr,
                             [](void* arg) -> void* {
                                 auto* j = static_cast<Job*>(arg);
                                 j->pos = j->core->ValidateElement(1, 0, &j->size, nullptr);
                                 return nullptr;
                             },
                             &job),
              0);
    // The results may be read only after the join, which also makes the thread's writes visible
    // here.
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
    EXPECT_EQ(job.pos, static_cast<int>(layout.groupHeader));
    // Fragments of 1, 1 and 2 granules of 128 bytes.
    EXPECT_EQ(job.size, 512);
}

}  // namespace
