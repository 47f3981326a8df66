// The writers of the three element forms (WriteElement): what they write, the
// engine's look-up finds and reads back unchanged, in every format and block
// size; the layout of a fragmented element on flash; and the refusals, each of
// which leaves every byte of the image as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <fdipack/elements.h>
#include <fdipack/fdipack.h>

#include "analysis/visit_core.h"
#include "core/fdi_core.h"
#include "support/bytes.h"
#include "support/codeplug_data.h"
#include "support/codeplug_image.h"
#include "support/formats.h"

using namespace Kestrom;
using fdipack_test::AllFormats;
using fdipack_test::Bytes;
using fdipack_test::FormatName;
using fdipack_test::FormatTest;
using Korvane::Common::Communication::Brakwell::CCustomException;

namespace {

constexpr int kGranule = 32;

// Bytes that differ from one element, and one position, to the next.
Bytes Pattern(std::size_t count, std::uint32_t seed) {
    Bytes bytes(count);
    std::uint32_t x = seed * 2654435761u + 1;
    for (auto& b : bytes) {
        x = x * 1103515245u + 12345u;
        b = static_cast<std::uint8_t>(x >> 16);
    }
    return bytes;
}

// `bytes` padded with erased bytes to whole granules: what a unit in free space reads back as.
Bytes Padded(Bytes bytes) {
    bytes.resize((bytes.size() + kGranule - 1) / kGranule * kGranule, 0xFF);
    return bytes;
}

ElementToWrite Single(std::uint32_t type, std::uint32_t id, Bytes bytes) {
    return {type, id, ElementForm::SingleInstance, std::move(bytes), {}};
}
ElementToWrite Multi(std::uint32_t type, std::uint32_t id, Bytes record) {
    return {type, id, ElementForm::MultiInstance, std::move(record), {}};
}
ElementToWrite Fragmented(std::uint32_t type, std::uint32_t id, std::vector<Bytes> fragments) {
    return {type, id, ElementForm::Fragmented, {}, std::move(fragments)};
}

// What a failing write threw: its identifier and message.
struct Thrown {
    std::string id;
    std::string message;
};
std::optional<Thrown> Failure(const std::function<void()>& call) {
    try {
        call();
    } catch (const CCustomException& e) {
        return Thrown{e.ErrorId(), e.Message()};
    }
    return std::nullopt;
}

template <class F>
class ElementFormsWrite : public FormatTest<F> {
protected:
    using Base = FormatTest<F>;
    using typename Base::T;
    using typename Base::Builder;
    using typename Base::State;
    using Core = FDICore<T>;

    // Blocks 0 .. n-2 in use, block k carrying logical number n-2-k, so that a
    // block's logical number is never its position; the last block is erased.
    static std::unique_ptr<Core> Image(int blocks, int blockSize) {
        Builder builder(blocks, blockSize, Base::kOrder, kGranule);
        for (int k = 0; k + 1 < blocks; ++k) builder.Block(k, static_cast<std::uint64_t>(blocks - 2 - k));
        return builder.Core();
    }

    // A multi-instance unit's whole data of `granules` granules: the record
    // (instances of `size` bytes in the states given) and erased bytes after it.
    static Bytes Record(std::uint64_t size, const std::vector<State>& states, const Bytes& instances, int granules = 1) {
        Builder builder(1, Base::kBlockSize, Base::kOrder, kGranule);
        const auto offset = static_cast<std::uint64_t>(granules);
        builder.MultiInstance(0, 0, {.size = offset, .offset = offset}, size, states, instances);
        return fdipack_test::Slice(builder.bytes(), builder.DataPos(0, offset),
                                   static_cast<std::size_t>(granules) * kGranule);
    }

    struct Written {
        ElementToWrite element;
        Bytes expected;  // what it reads back as
    };
    // Each form of each type, 48 elements of 160 KiB in all.
    static std::vector<Written> EveryFormOfEveryType() {
        std::vector<Written> written;
        for (std::uint32_t type = 0; type < 16; ++type) {
            const std::uint32_t id = 0x100 + type;
            // Sizes that end mid-granule and on a granule's end; large enough
            // that block 0 fills and later units go into the blocks after it.
            const auto single = Pattern(1000 + 997 * type + (type % 2 ? 0 : 16), type);
            written.push_back({Single(type, id, single), Padded(single)});

            const Bytes current = Pattern(6, 100 + type);
            Bytes instances = Pattern(6, 200 + type);
            instances.insert(instances.end(), current.begin(), current.end());
            const auto record = Record(6, {State::Invalid, State::Valid, State::Empty}, instances, 1 + type % 3);
            written.push_back({Multi(type, id + 0x40, record), current});

            std::vector<Bytes> fragments;
            Bytes joined;
            const int count = std::min(kMostFragments, 1 + static_cast<int>(type) % 5);
            for (int k = 0; k < count; ++k) {
                fragments.push_back(Pattern(static_cast<std::size_t>(1 + 300 * k + 41 * type), 300 + 10 * type + k));
                const auto padded = Padded(fragments.back());
                joined.insert(joined.end(), padded.begin(), padded.end());
            }
            written.push_back({Fragmented(type, id + 0x80, fragments), joined});
        }
        return written;
    }

    // The most fragments one sequence table of a granule names, and the most
    // a format lets an element have through its table numbers.
    static constexpr int kPerTable = kGranule / Base::E;
    static constexpr int kMostFragments = Base::kHasTableNumbers ? 4096 : kPerTable;
};
TYPED_TEST_SUITE(ElementFormsWrite, AllFormats, FormatName);

// Every form of every type, in both block sizes, in an image whose blocks
// fill up so that elements spread over several of them: each reads back as
// written, whatever was written after it.
TYPED_TEST(ElementFormsWrite, EveryFormOfEveryTypeReadsBackAsWritten) {
    using Fx = TestFixture;
    for (const int blockSize : {65536, 131072}) {
        SCOPED_TRACE(blockSize);
        const auto core = Fx::Image(6, blockSize);
        const auto written = Fx::EveryFormOfEveryType();
        for (const auto& w : written) WriteElement(*core, w.element);

        std::set<std::int64_t> blocks;
        for (const auto& w : written) {
            SCOPED_TRACE("type " + std::to_string(w.element.type) + " id " + std::to_string(w.element.id));
            int size = -1;
            int reclaiming = 0;
            const int top = core->ValidateElement(static_cast<int>(w.element.id), static_cast<int>(w.element.type),
                                                  &size, &reclaiming);
            ASSERT_GE(top, 0);
            blocks.insert(top / blockSize);
            EXPECT_EQ(size, static_cast<int>(w.expected.size()));
            EXPECT_EQ(core->FetchElementData(static_cast<int>(w.element.id), static_cast<int>(w.element.type)),
                      w.expected);
        }
        EXPECT_GE(blocks.size(), 2u) << "the elements should have spread over several blocks";

        // The directory lists each in its form, with the layout written.
        const auto listed = ListElements(*core);
        ASSERT_EQ(listed.size(), written.size());
        for (const auto& w : written) {
            const auto entry = std::find_if(listed.begin(), listed.end(), [&](const ElementEntry& e) {
                return e.type == w.element.type && e.id == w.element.id;
            });
            ASSERT_NE(entry, listed.end());
            EXPECT_FALSE(entry->fault) << entry->fault->message;
            EXPECT_EQ(entry->form, w.element.form);
            EXPECT_EQ(entry->sizeBytes, w.expected.size());
            if (w.element.form == ElementForm::MultiInstance) {
                EXPECT_EQ(entry->instanceCount, 3u);
                EXPECT_EQ(entry->instanceSizeBytes, 6u);
                EXPECT_EQ(entry->currentInstance, 1u);
                EXPECT_EQ(entry->recordSizeBytes, w.element.bytes.size());
            }
            if (w.element.form == ElementForm::Fragmented) {
                std::vector<std::uint64_t> sizes;
                for (const auto& table : entry->fragmentSizeBytes) sizes.insert(sizes.end(), table.begin(), table.end());
                std::vector<std::uint64_t> writtenSizes;
                for (const auto& f : w.element.fragments) writtenSizes.push_back(Padded(f).size());
                EXPECT_EQ(sizes, writtenSizes);
            }
        }
    }
}

// Many elements at once give the image that writes of each, one by one, give;
// a batch that fails at its last element keeps nothing of the others.
TYPED_TEST(ElementFormsWrite, ManyAtOnceAreAsManyWritesOfOneAllOrNothing) {
    using Fx = TestFixture;
    const auto written = Fx::EveryFormOfEveryType();
    std::vector<ElementToWrite> elements;
    for (const auto& w : written) elements.push_back(w.element);
    const auto oneByOne = Fx::Image(6, Fx::kBlockSize);
    for (const auto& element : elements) WriteElement(*oneByOne, element);
    const auto atOnce = Fx::Image(6, Fx::kBlockSize);
    WriteElements(*atOnce, elements);
    EXPECT_EQ(atOnce->FDIRawStream(), oneByOne->FDIRawStream());

    const auto refused = [&](std::vector<ElementToWrite> batch, const std::string& words) {
        const auto core = Fx::Image(3, Fx::kBlockSize);
        // Blocks 0 and 1 with about 13000 bytes free each.
        const auto fill = static_cast<std::size_t>(core->Writer().RoomForUnitData(0) - 13000);
        WriteElement(*core, Single(9, 1, Pattern(fill, 1)));
        WriteElement(*core, Single(9, 2, Pattern(fill, 2)));
        const auto before = core->FDIRawStream();
        const auto thrown = Failure([&] { WriteElements(*core, batch); });
        ASSERT_TRUE(thrown);
        EXPECT_NE(thrown->message.find(words), std::string::npos) << thrown->message;
        EXPECT_EQ(core->FDIRawStream(), before);
    };
    // The third finds no block with room once the first two are placed.
    refused({Single(1, 1, Pattern(8000, 1)), Single(1, 2, Pattern(8000, 2)), Single(1, 3, Pattern(8000, 3))},
            "element 0x0003 type 1 finds no room: its unit needs 8000 bytes in one block");
    refused({Single(1, 1, Pattern(10, 1)), Single(2, 1, Pattern(10, 2)), Single(1, 1, Pattern(10, 3))},
            "element 0x0001 type 1 cannot be written: it is given twice");
    refused({Single(1, 1, Pattern(10, 1)), Single(9, 2, Pattern(10, 2))},
            "a valid unit header of type 9 carries id 0x0002 already");
}

// The layout on flash: fragment k carries table number k / P (P entries to a
// sequence table of one granule); each sequence entry names its fragment by
// the logical number of the fragment's block, its place among the element's
// fragments of that table number in that block, and its Size; the group table
// names the sequence tables alike. Block 0 is nearly full, so that the
// element straddles two blocks and the place counts start again in each.
TYPED_TEST(ElementFormsWrite, AFragmentedElementIsLaidOutAsTheLookUpNamesIt) {
    using Fx = TestFixture;
    using T = typename Fx::T;
    using UnitHeader = FDIUnitHeader<T>;
    const auto core = Fx::Image(4, Fx::kBlockSize);  // block 0 logical 2, block 1 logical 1
    const auto& image = core->Flash();
    // Block 0 keeps room for two units of 2 granules, not three.
    const std::int64_t filler = (image.BlockBytes() - 16 - 4 * Fx::H - 4 * kGranule) / kGranule * kGranule;
    WriteElement(*core, Single(9, 1, Pattern(static_cast<std::size_t>(filler), 1)));

    const int count = Fx::kMostFragments < 5 ? Fx::kMostFragments : 5;
    std::vector<Bytes> fragments;
    for (int k = 0; k < count; ++k) fragments.push_back(Pattern(40, 10 + k));  // 2 granules each
    WriteElement(*core, Fragmented(9, 2, fragments));

    struct Unit {
        std::int64_t header;
        std::uint64_t attribute, table, size;
    };
    std::vector<Unit> units;
    for (int p = core->FindFirst(9); p != -1; p = core->FindNext(9, p)) {
        const auto h = image.UnitHeaderAt(p);
        if (h->GetId() == 2) units.push_back({p, h->GetAttribute(), h->GetTable(), h->GetDataSize()});
    }
    const auto ofKind = [&](std::uint64_t attribute) {
        std::vector<Unit> kind;
        for (const auto& u : units)
            if (u.attribute == attribute) kind.push_back(u);
        return kind;
    };
    const auto frags = ofKind(UnitHeader::AttrDataFragment());
    const auto tables = ofKind(UnitHeader::AttrSequenceTable());
    const auto groups = ofKind(UnitHeader::AttrGroupTable());
    const int kTables = (count + Fx::kPerTable - 1) / Fx::kPerTable;
    ASSERT_EQ(frags.size(), static_cast<std::size_t>(count));
    ASSERT_EQ(tables.size(), static_cast<std::size_t>(kTables));
    ASSERT_EQ(groups.size(), 1u);
    // The first two fragments went into block 0 (logical 2), the rest into block 1 (logical 1).
    EXPECT_EQ(image.BlockIndexOf(frags[1].header), 0);
    EXPECT_EQ(image.BlockIndexOf(frags[2].header), 1);

    const auto entry = [&](const Unit& table, int i) {
        return *image.TableEntryAt(core->CalculateLocation(static_cast<int>(table.header)) + i * Fx::E);
    };
    std::map<std::pair<std::int64_t, std::uint64_t>, int> placeInBlock;  // (logical, table number) -> fragments so far
    for (int k = 0; k < count; ++k) {
        SCOPED_TRACE(k);
        const auto& f = frags[static_cast<std::size_t>(k)];
        const std::uint64_t table = Fx::kHasTableNumbers ? static_cast<std::uint64_t>(k / Fx::kPerTable) : 0;
        EXPECT_EQ(f.table, table);
        EXPECT_EQ(f.size, 2u);
        const std::int64_t logical = image.LogicalBlockOf(f.header);
        const int place = ++placeInBlock[{logical, table}];
        const auto e = entry(tables[static_cast<std::size_t>(k / Fx::kPerTable)], k % Fx::kPerTable);
        EXPECT_TRUE(e.GrpSeqStatusIsValid());
        EXPECT_EQ(e.GetGrpSeqLogBlk(), logical);
        EXPECT_EQ(e.GetGrpSeqInstance(), place);
        EXPECT_EQ(e.GetGrpSeqSize(), 2);
    }
    // A sequence table with room after its last entry ends with an empty one.
    if (count % Fx::kPerTable != 0) {
        EXPECT_TRUE(entry(tables.back(), count % Fx::kPerTable).GrpSeqStatusIsEmpty());
    }

    std::map<std::int64_t, int> tablesInBlock;
    for (int t = 0; t < kTables; ++t) {
        const auto& table = tables[static_cast<std::size_t>(t)];
        EXPECT_EQ(table.size, 1u);
        const std::int64_t logical = image.LogicalBlockOf(table.header);
        const auto e = entry(groups[0], t);
        EXPECT_TRUE(e.GrpSeqStatusIsValid());
        EXPECT_EQ(e.GetGrpSeqLogBlk(), logical);
        EXPECT_EQ(e.GetGrpSeqInstance(), ++tablesInBlock[logical]);
    }
    const int groupBytes = (kTables * Fx::E + kGranule - 1) / kGranule * kGranule;
    if (kTables * Fx::E + Fx::E <= groupBytes) {
        EXPECT_TRUE(entry(groups[0], kTables).GrpSeqStatusIsEmpty());
    }
}

// The example of docs/FORMAT.md, byte position by byte position: three
// fragments of 40 bytes in version 5 (two entries to a sequence table) in an
// empty block 0 of logical number 0.
TEST(ElementFormsWriteExample, ThreeFragmentsInVersion5) {
    using T = FDI_TYPE_V5;
    const auto core = fdipack_test::ImageBuilder<T>(2, 65536).BlocksInUse(2).Core();
    WriteElement(*core, Fragmented(1, 0x0100, {Pattern(40, 1), Pattern(40, 2), Pattern(40, 3)}));
    const auto& image = core->Flash();
    struct Header {
        std::uint64_t attribute, table, size, offset;
    };
    const std::vector<Header> headers = {
        {T::UNIT_ATTR_DATA_FRAGMENT, 0, 2, 2},  {T::UNIT_ATTR_DATA_FRAGMENT, 0, 2, 4},
        {T::UNIT_ATTR_DATA_FRAGMENT, 1, 2, 6},  {T::UNIT_ATTR_SEQUENCE_TABLE, 0, 1, 7},
        {T::UNIT_ATTR_SEQUENCE_TABLE, 0, 1, 8}, {T::UNIT_ATTR_GROUP_TABLE, 0, 1, 9},
    };
    for (std::size_t k = 0; k < headers.size(); ++k) {
        SCOPED_TRACE(k);
        const auto h = image.UnitHeaderAt(static_cast<std::int64_t>(12 * k));
        EXPECT_TRUE(h->IsValid());
        EXPECT_EQ(h->GetId(), 0x0100);
        EXPECT_EQ(h->GetType(), 1);
        EXPECT_EQ(h->GetAttribute(), headers[k].attribute);
        EXPECT_EQ(h->GetTable(), headers[k].table);
        EXPECT_EQ(h->GetDataSize(), headers[k].size);
        EXPECT_EQ(h->GetOffset(), headers[k].offset);
    }
    EXPECT_TRUE(image.UnitHeaderAt(72)->IsEmpty());
    EXPECT_EQ(Bytes(image.Bytes().begin() + 0xFF30, image.Bytes().begin() + 0xFF58), Pattern(40, 3));
    struct Entry {
        std::int64_t pos;
        int logBlk, instance, size;
    };
    for (const auto& e : std::vector<Entry>{{0xFF10, 0, 1, 2}, {0xFF1C, 0, 2, 2}, {0xFEF0, 0, 1, 2},
                                            {0xFED0, 0, 1, 1}, {0xFEDC, 0, 2, 1}}) {
        SCOPED_TRACE(e.pos);
        const auto entry = image.TableEntryAt(e.pos);
        EXPECT_TRUE(entry->GrpSeqStatusIsValid());
        EXPECT_EQ(entry->GetGrpSeqLogBlk(), e.logBlk);
        EXPECT_EQ(entry->GetGrpSeqInstance(), e.instance);
        EXPECT_EQ(entry->GetGrpSeqSize(), e.size);
    }
    EXPECT_TRUE(image.TableEntryAt(0xFEFC)->GrpSeqStatusIsEmpty());
}

// Each case: what the image holds first, the element written, the identifier
// and words of the refusal, and in which versions it is refused at all.
TYPED_TEST(ElementFormsWrite, ARefusalChangesNoByte) {
    using Fx = TestFixture;
    using State = typename Fx::State;
    using V = State;
    const Bytes six = Pattern(18, 5);
    struct Case {
        std::string name;
        std::function<void(typename Fx::Core&)> before;
        ElementToWrite element;
        std::string id;
        std::string words;
        bool inV2 = true, inV5 = true;
    };
    const auto nothing = [](typename Fx::Core&) {};
    // Fills blocks 0 and 1 until each has about `room` bytes free.
    const auto leaving = [](std::int64_t room) {
        return [room](typename Fx::Core& core) {
            const auto fill = static_cast<std::size_t>(core.Writer().RoomForUnitData(0) - room);
            WriteElement(core, Single(9, 1, Pattern(fill, 1)));
            WriteElement(core, Single(9, 2, Pattern(fill, 2)));
        };
    };
    const Bytes kFragment = Pattern(8000, 3);  // 250 granules
    const std::vector<Case> cases = {
        {"no block has room for the unit", nothing, Single(1, 1, Pattern(70000, 1)), "RD4004_FDI_FlashFull",
         "needs 70016 bytes in one block, the most a block in use has free is"},
        {"the blocks have too little room in all", leaving(11000), Fragmented(1, 1, {kFragment, kFragment, kFragment}),
         "RD4004_FDI_FlashFull", "units need"},
        // Each fragment fits alone, and all three fit the free bytes, but the
        // third finds no block with room once two are placed: what was placed
        // is put back.
        {"the last fragment finds no room", leaving(13000), Fragmented(1, 1, {kFragment, kFragment, kFragment}),
         "RD4004_FDI_FlashFull", "fragment 2 needs 8000 bytes in one block, and with the units placed before it"},
        {"an id in use in another form", [](auto& core) { WriteElement(core, Single(3, 7, Pattern(10, 1))); },
         Fragmented(3, 7, {Pattern(10, 2)}), "RD4251_FDI_AlreadyExists",
         "a valid unit header of type 3 carries id 0x0007 already"},
        {"a single instance of no bytes", nothing, Single(2, 1, {}), "RD4009_FDI_ElementError",
         "holds at least 1 byte, it has 0"},
        {"no fragments", nothing, Fragmented(2, 1, {}), "RD4009_FDI_ElementError", "it has none"},
        {"an empty fragment", nothing, Fragmented(2, 1, {Pattern(5, 1), {}}), "RD4009_FDI_ElementError",
         "fragment 1 is empty"},
        {"a record of two instances", nothing, Multi(4, 1, Fx::Record(6, {V::Valid, V::Empty}, six)),
         "RD4009_FDI_ElementError", "has 2 instances, fewer than 3"},
        {"a record past the first granule", nothing,
         Multi(4, 1, Fx::Record(8, {V::Valid, V::Empty, V::Empty, V::Empty}, Pattern(32, 1), 2)),
         "RD4009_FDI_ElementError", "has 4 instances, more than the 3 that fit"},
        {"instances larger than a granule holds", nothing,
         Multi(4, 1, Fx::Record(30, {V::Valid, V::Empty, V::Empty}, {}, 3)), "RD4009_FDI_ElementError",
         "has instances of 30 bytes, more than the 8 a granule takes"},
        {"a record longer than the data", nothing,
         Multi(4, 1, fdipack_test::Slice(Fx::Record(6, {V::Invalid, V::Valid, V::Empty}, six), 0, 20)),
         "RD4009_FDI_ElementError", "the data has 20"},
        {"two valid instances", nothing, Multi(4, 1, Fx::Record(6, {V::Valid, V::Valid, V::Empty}, six)),
         "RD4009_FDI_ElementError", "reads valid, out of the order"},
        {"an instance being written", nothing, Multi(4, 1, Fx::Record(6, {V::Valid, V::Allocating, V::Empty}, six)),
         "RD4009_FDI_ElementError", "is being written (allocating)"},
        {"an empty instance before the valid one", nothing,
         Multi(4, 1, Fx::Record(6, {V::Empty, V::Valid, V::Empty}, six)), "RD4009_FDI_ElementError",
         "reads empty, out of the order"},
        {"an instance status that is no state", nothing, Multi(4, 1, [&] {
             auto record = Fx::Record(6, {V::Valid, V::Empty, V::Empty}, six);
             record[4] = 0x0F;  // instance 0: 0x0 in version 2, 0x0F in version 5
             return record;
         }()),
         "RD4009_FDI_ElementError", "reads none of the four states"},
        {"no valid instance", nothing, Multi(4, 1, Fx::Record(6, {V::Invalid, V::Invalid, V::Invalid}, six)),
         "RD4009_FDI_ElementError", "has no valid instance"},
        {"more fragments than one sequence table names, without table numbers", nothing,
         Fragmented(5, 1, {Pattern(1, 1), Pattern(1, 2), Pattern(1, 3), Pattern(1, 4)}), "RD4009_FDI_ElementError",
         "carry no table number", true, false},
        {"a fragment of 256 granules in an 8-bit Size", nothing, Fragmented(5, 1, {Pattern(256 * kGranule, 1)}),
         "RD4009_FDI_ElementError", "a sequence entry's Size holds at most 255 granules", true, false},
        // Version 5 takes 1024 sequence tables of 2 entries; version 2 one of 3.
        {"more fragments than the sequence tables the look-up takes name", nothing,
         Fragmented(5, 1, std::vector<Bytes>(2049, Bytes{1})), "RD4009_FDI_ElementError", "2049 fragments need"},
        {"a type past 15", nothing, Single(16, 1, Pattern(10, 1)), "RD4999_FDI_DotFXException",
         "type: 16 is not one of 0 to 15"},
        {"an id past 16 bits", nothing, Single(1, 0x10000, Pattern(10, 1)), "RD4999_FDI_DotFXException",
         "id: 0x10000 does not fit the 16-bit Id field"},
        {"an unknown form", nothing, {1, 1, static_cast<ElementForm>(3), Pattern(10, 1), {}},
         "RD4999_FDI_DotFXException", "form: 3 is not one of 0 to 2"},
        // The first valid header of a type fails its location checks, so the
        // look-up finds no element of the type: the write does not read back.
        {"a write that does not look up",
         [](auto& core) {
             const auto header = core.Flash().WritableUnitHeaderAt(0);
             header->SetId(9);
             header->SetSize(1);
             header->SetOffset(0);
             header->SetAttribute(FDIUnitHeader<typename Fx::T>::AttrSingleInstance());
             header->SetType(6);
             header->SetPad();
             header->SetStatusValid();
         },
         Single(6, 1, Pattern(10, 1)), "RD4009_FDI_ElementError", "the look-up refuses it"},
    };
    const bool v2 = !Fx::kHasTableNumbers;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto core = Fx::Image(3, Fx::kBlockSize);
        c.before(*core);
        const auto before = core->FDIRawStream();
        const auto thrown = Failure([&] { WriteElement(*core, c.element); });
        if (!(v2 ? c.inV2 : c.inV5)) {
            EXPECT_FALSE(thrown) << thrown->message;
            continue;
        }
        ASSERT_TRUE(thrown);
        EXPECT_EQ(thrown->id, c.id) << thrown->message;
        EXPECT_NE(thrown->message.find(c.words), std::string::npos) << thrown->message;
        EXPECT_EQ(core->FDIRawStream(), before);
    }
}

// The most fragments the look-up takes: as many sequence tables as it takes
// (1024 in version 5, which carries table numbers; one in version 2), each
// full.
TYPED_TEST(ElementFormsWrite, TheMostFragmentsTheLookUpTakesReadBack) {
    using Fx = TestFixture;
    const int most = Fx::kPerTable * (Fx::kHasTableNumbers ? 1024 : 1);
    const auto core = Fx::Image(5, Fx::kBlockSize);
    std::vector<Bytes> fragments;
    Bytes joined;
    for (int k = 0; k < most; ++k) {
        fragments.push_back({static_cast<std::uint8_t>(k), static_cast<std::uint8_t>(k >> 8)});
        const auto padded = Padded(fragments.back());
        joined.insert(joined.end(), padded.begin(), padded.end());
    }
    WriteElement(*core, Fragmented(7, 3, fragments));
    EXPECT_EQ(core->FetchElementData(3, 7), joined);
    fragments.push_back({1});
    EXPECT_TRUE(Failure([&] { WriteElement(*core, Fragmented(7, 4, fragments)); }));
}

// A granule smaller than a table entry holds no sequence table.
TYPED_TEST(ElementFormsWrite, AGranuleSmallerThanATableEntryTakesNoFragmentedElement) {
    using Fx = TestFixture;
    const auto core = typename Fx::Builder(2, Fx::kBlockSize, Fx::kOrder, 8).BlocksInUse(2).Core();
    const auto thrown = Failure([&] { WriteElement(*core, Fragmented(1, 1, {Pattern(5, 1)})); });
    ASSERT_TRUE(thrown);
    EXPECT_NE(thrown->message.find("a sequence table of one granule, 8 bytes, has no room for an entry of " +
                                   std::to_string(Fx::E)),
              std::string::npos)
        << thrown->message;
}

// Elements written into an image that holds a codeplug, one of them of type 0
// with an id past the codeplug's units, leave the codeplug as it reads out.
TYPED_TEST(ElementFormsWrite, ElementsBesideACodeplugLeaveItAsItReads) {
    using Fx = TestFixture;
    using State = typename Fx::State;
    using fdipack_test::Block;
    auto packed = fdipack_test::BlankPacked(Fx::T::kVersion, Fx::kOrder);
    const CodeplugBlockList blocks = {Block("RT", 40), Block("AB", 3000, 2), Block("CD", 300, 3)};
    packed.pack->WriteCodeplug(blocks, 3340);
    const auto codeplug = packed.pack->GetCodeplugBlockDataSet();

    const auto record = Fx::Record(4, {State::Valid, State::Empty, State::Empty}, Pattern(4, 7));
    WriteElement(*packed.image, Single(1, 0x0100, Pattern(160, 1)));
    WriteElement(*packed.image, Fragmented(0, 0x4000, {Pattern(70, 2), Pattern(3, 3)}));
    WriteElement(*packed.image, Multi(15, 0, record));

    EXPECT_EQ(packed.pack->GetCodeplugBlockDataSet(), codeplug);
    Analysis::VisitCore(*packed.image, [&](auto& core) {
        EXPECT_EQ(core.FetchElementData(0x0100, 1), Padded(Pattern(160, 1)));
        Bytes joined = Padded(Pattern(70, 2));
        const auto second = Padded(Pattern(3, 3));
        joined.insert(joined.end(), second.begin(), second.end());
        EXPECT_EQ(core.FetchElementData(0x4000, 0), joined);
        EXPECT_EQ(core.FetchElementData(0, 15), Pattern(4, 7));
    });
}

// An id is in use per type: the same id is free in every other type.
TYPED_TEST(ElementFormsWrite, AnIdInUseInOneTypeIsFreeInAnother) {
    const auto core = TestFixture::Image(3, TestFixture::kBlockSize);
    WriteElement(*core, Single(1, 0x0100, Pattern(160, 1)));
    WriteElement(*core, Single(2, 0x0100, Pattern(10, 2)));
    EXPECT_EQ(core->FetchElementData(0x0100, 1), Padded(Pattern(160, 1)));
    EXPECT_EQ(core->FetchElementData(0x0100, 2), Padded(Pattern(10, 2)));
}

}  // namespace
