// SalvageCodeplug on chosen damage: what each block comes back as, and the
// reasons given for what is lost.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <fdipack/fdipack.h>
#include <fdipack/fdipack_c.h>

#include "codeplug/codeplug_types.h"
#include "support/expect_custom.h"
#include "support/foreign_image.h"
#include "support/hex.h"
#include "support/image_builder.h"
#include "support/salvage_codeplug.h"

using namespace Kestrom;
using fdipack_test::ErrorIdOf;

namespace {

using Layout = fdipack_test::SalvageLayout<FDI_TYPE_V2>;
// The byte order of the fixture's images. A 16-bit value has its low byte first, so the cases
// below can change a small number by writing just its first byte.
constexpr auto LE = ByteOrder::LittleEndian;

// "RT= CD- EF= AB~": per block its id, then = intact, ~ partial, - lost, with
// * after it when found without the map.
std::string Summary(const SalvageResult& result) {
    // The low byte of the id is its first letter: 0x5452 prints 0x52 'R', then 0x54 'T'. Blocks
    // keep the order of the result, so a comparison with a summary also checks that order.
    std::string text;
    for (const auto& block : result.blocks) {
        if (!text.empty()) text += ' ';
        text += static_cast<char>(block.id & 0xFF);
        text += static_cast<char>(block.id >> 8);
        // A status that is neither Intact nor Partial prints as '-', so a lost block still has its
        // place in the text. A block absent from the result leaves no trace at all.
        text += block.status == SalvageStatus::Intact ? '=' : block.status == SalvageStatus::Partial ? '~' : '-';
        if (block.foundWithoutMap) text += '*';
    }
    return text;
}

// Everything the result says in words.
std::string Words(const SalvageResult& result) {
    // The map problem's line is there even when the problem is empty, so a result with nothing to
    // report gives exactly "\n". The last test in this file relies on that.
    std::string text = result.mapProblem + "\n";
    for (const auto& note : result.mapNotes) text += note + "\n";
    for (const auto& record : result.unusableRecords) text += "record " + std::to_string(record.record) + ": " + record.reason + "\n";
    for (const auto& unit : result.unplacedUnits) text += "unit " + std::to_string(unit.unit) + ": " + unit.reason + "\n";
    for (const auto& block : result.blocks) {
        for (const auto& lost : block.lost) text += lost.reason + "\n";
        for (const auto& note : block.notes) text += note + "\n";
    }
    return text;
}

// Holds one undamaged image and its layout. Tests damage copies, so the positions taken from the
// layout stay valid for each of them.
class SalvageTest : public ::testing::Test {
protected:
    // The layout is computed from the image, so m_image has to be initialised first. Members are
    // initialised in the order of their declaration, not in the order of this list.
    SalvageTest() : m_image(fdipack_test::SalvageImage(FDIVersion::V2x, LE)), m_layout(m_image, LE) {}

    // The salvage of a version 2, little-endian image through the C interface,
    // for the caller to free; none when the image does not open.
    static fdipack_salvage* SalvageThroughTheCInterface(const ByteVector& image) {
        const fdipack_format format{FDIPACK_VERSION_2, FDIPACK_LITTLE_ENDIAN};
        fdipack_image* opened = nullptr;
        fdipack_salvage* salvage = nullptr;
        // EXPECT and not ASSERT, because a fatal assertion returns without a value and this
        // function has one to return.
        EXPECT_EQ(fdipack_open(image.data(), image.size(), &format, &opened, nullptr), FDIPACK_OK);
        EXPECT_EQ(fdipack_salvage_codeplug(opened, &salvage, nullptr), FDIPACK_OK);
        // The image is freed before the salvage is handed back, so callers read the salvage after
        // its image has gone.
        fdipack_image_free(opened);
        return salvage;
    }

    // Copies the sound image, lets the caller damage the copy, then opens and salvages it. The
    // damage must leave an image that CreateFDI still accepts, since an exception from it would
    // end the test. The opened image is gone once this returns, and the result is read after that.
    SalvageResult Salvage(const std::function<void(ByteVector&, const Layout&)>& damage) const {
        ByteVector image = m_image;
        damage(image, m_layout);
        const auto fdi = FDIEntity::CreateFDI(image, FDIVersion::V2x, LE);
        return SalvageCodeplug(*fdi);
    }

    // Must stay declared before m_layout, which is built from it.
    ByteVector m_image;
    Layout m_layout;
};

// Byte i of element k's data (0: the map's first byte; a unit's fixed header first).
std::size_t DataByte(const Layout& layout, std::int64_t k, std::int64_t i) {
    // With an 8-byte fixed header, i = 8 is a unit's first data byte and 8 + n - 1 the last of n.
    // Below 8, the cases use byte 2 for the data size, 4 for the number of units and 5 for the
    // unit's index. Neither k nor i is checked against the layout.
    return static_cast<std::size_t>(layout.data[static_cast<std::size_t>(k)].start + i);
}
// Byte i of element k's unit header. The cases use byte 0 for the id, 4 and 5 for the offset, 6
// for the status and 7 for type and attribute.
std::size_t SlotByte(const Layout& layout, std::int64_t k, std::int64_t i) {
    return static_cast<std::size_t>(layout.slots[static_cast<std::size_t>(k)] + i);
}

}  // namespace

TEST_F(SalvageTest, ChecksumDamageLosesExactlyThatUnit) {
    // The last data byte of AB's second unit, and then of RT's only one.
    auto result = Salvage([](ByteVector& image, const Layout& layout) { ++image[DataByte(layout, 5, 8 + 199)]; });
    // AB is the one block of two units, elements 4 and 5, so losing one of them leaves it partial
    // while the others stay intact.
    EXPECT_EQ(Summary(result), "RT= CD= EF= AB~");
    const auto& ab = result.blocks[3];
    EXPECT_EQ(ab.bytes.size(), 1056u);
    // The first unit holds 856 data bytes and the second 200, so the block splits into [0, 856)
    // and [856, 1056). The end of a range is exclusive.
    EXPECT_EQ(ab.recovered, (std::vector<SalvageRange>{{0, 856}}));
    ASSERT_EQ(ab.lost.size(), 1u);
    EXPECT_EQ(ab.lost[0].range, (SalvageRange{856, 1056}));
    // The stored checksum is untouched. Raising one data byte by 1 moves the computed one from
    // 0x3683 to 0x3684.
    EXPECT_EQ(ab.lost[0].reason, "codeplug unit 5: its checksum differs: stored 0x3683, its data gives 0x3684");
    // Lost bytes are filled with 0xFF, so the block keeps its full length and the recovered bytes
    // keep their places.
    EXPECT_TRUE(std::all_of(ab.bytes.begin(), ab.bytes.begin() + 856, [](auto b) { return b == 0xA5; }));
    EXPECT_TRUE(std::all_of(ab.bytes.begin() + 856, ab.bytes.end(), [](auto b) { return b == 0xFF; }));

    // RT has a single unit, so the same kind of damage costs the whole block. It comes back as
    // lost, yet with its 30 bytes of fill and one lost range over all of them.
    result = Salvage([](ByteVector& image, const Layout& layout) { image[DataByte(layout, 1, 8)] = 0; });
    EXPECT_EQ(Summary(result), "RT- CD= EF= AB=");
    EXPECT_EQ(result.blocks[0].bytes, ByteVector(30, 0xFF));
    EXPECT_TRUE(result.blocks[0].recovered.empty());
    EXPECT_EQ(result.blocks[0].lost[0].range, (SalvageRange{0, 30}));
}

TEST_F(SalvageTest, WhatEachDamageCostsAndWhy) {
    struct Case {
        const char* what;
        std::function<void(ByteVector&, const Layout&)> damage;
        const char* summary;
        std::vector<std::string> says;
    };
    const std::vector<Case> cases = {
        {"the RT record's id: the map cannot be parsed",
         [](ByteVector& image, const Layout& layout) { image[static_cast<std::size_t>(layout.Record(0).start)] = 0; },
         "RT=* CD=* EF=* AB=*",
         {"the codeplug map cannot be parsed: it holds no records where the map format puts them"}},
        {"the map's unit header fails the location checks: nothing passes the look-up",
         [](ByteVector& image, const Layout& layout) { image[SlotByte(layout, 0, 4)] = 0; },  // Offset 0
         "RT=* CD=* EF=* AB=*",
         {"the codeplug map (element 0) fails look-up: the first valid unit header of type 0 (at 0x00000000) fails the "
          "location checks",
          "codeplug unit 4 is read from its unit header at 0x00010000 past its look-up"}},
        {"CD's unit header takes RT's id: RT is stored twice, CD not at all",
         [](ByteVector& image, const Layout& layout) { image[SlotByte(layout, 2, 0)] = 1; },
         "RT= CD- EF= AB=",
         {"codeplug unit 1 is read from its unit header at 0x00000008 past its look-up: it fails look-up: it is "
          "stored more than once (valid single-instance units at 0x00000008 and 0x00000010)",
          "codeplug unit 2: it fails look-up: no valid unit header has its id and type"}},
        {"EF's record starts at unit 7: the record is unusable, EF found without it",
         [](ByteVector& image, const Layout& layout) { image[static_cast<std::size_t>(layout.Record(2).start + 4)] = 7; },
         "RT= CD= EF=* AB=",
         {"record 3: it starts at codeplug unit 7, where the records before it put unit 3"}},
        {"EF's record names block CD: its unit speaks for itself",
         [](ByteVector& image, const Layout& layout) {
             image[static_cast<std::size_t>(layout.Record(2).start)] = 'C';
             image[static_cast<std::size_t>(layout.Record(2).start + 1)] = 'D';
         },
         "RT= CD= EF=* AB=",
         {"record 3: its codeplug units do not match it: codeplug unit 3: its fixed unit header names unit 1 of 1 of "
          "block 0x4645, the map unit 1 of 1 of block 0x4443"}},
        {"the map lists 6 bytes for CD: its checksum confirms its own 7",
         [](ByteVector& image, const Layout& layout) { image[static_cast<std::size_t>(layout.ListedSize(2))] = 6; },
         "RT= CD= EF= AB=",
         {"the map lists 6 data bytes, its fixed unit header 7; its checksum confirms 7"}},
        {"AB's first fixed header says 855 bytes: the map's 856 are confirmed",
         [](ByteVector& image, const Layout& layout) { image[DataByte(layout, 4, 2)] = 0x57; },  // 0x0358 -> 0x0357
         "RT= CD= EF= AB=",
         {"the map lists 856 data bytes, its fixed unit header 855; its checksum confirms 856"}},
        {"AB's second unit says it is unit 1 of 2",
         [](ByteVector& image, const Layout& layout) { image[DataByte(layout, 5, 5)] = 1; },
         "RT= CD= EF= AB~",
         {"codeplug unit 5: its fixed unit header names unit 1 of 2 of block 0x4241, the map unit 2 of 2 of block 0x4241"}},
        {"RT's unit header copied into the free slot after EF's: both copies hold a sound unit",
         [](ByteVector& image, const Layout& layout) {
             std::copy_n(image.begin() + layout.slots[1], Layout::Core::kUnitHeaderSize,
                         image.begin() + layout.slots[3] + Layout::Core::kUnitHeaderSize);
         },
         "RT- CD= EF= AB=",
         {"codeplug unit 1: it fails look-up: it is stored more than once (valid single-instance units at 0x00000008 "
          "and 0x00000020), and 2 of its unit headers hold a sound unit"}},
        {"a second unit header for CD, of a multi-instance record: CD is read from its own past the look-up",
         [](ByteVector& image, const Layout& layout) {
             const auto copy = layout.slots[3] + Layout::Core::kUnitHeaderSize;
             std::copy_n(image.begin() + layout.slots[2], Layout::Core::kUnitHeaderSize, image.begin() + copy);
             auto& typeAttr = image[static_cast<std::size_t>(copy + 7)];
             typeAttr = static_cast<std::uint8_t>((typeAttr & 0xF0) | FDI_TYPE_V2::UNIT_ATTR_MULTI_INSTANCE);
         },
         "RT= CD= EF= AB=",
         {"codeplug unit 2 is read from its unit header at 0x00000010 past its look-up"}},
        {"no map, and RT's fixed header says unit 2 of 2: no block can begin before unit 1",
         [](ByteVector& image, const Layout& layout) {
             image[static_cast<std::size_t>(layout.Record(0).start)] = 0;
             image[DataByte(layout, 1, 4)] = 2;  // NumOfUnits
             image[DataByte(layout, 1, 5)] = 2;  // IndexOfUnit
         },
         "CD=* EF=* AB=*",
         {"unit 1: its fixed unit header names unit 2 of 2, which no block can hold"}},
        {"flash block 1's header list erased: AB's units are gone",
         [](ByteVector& image, const Layout& layout) {
             std::fill_n(image.begin() + layout.slots[4], 2 * Layout::Core::kUnitHeaderSize, 0xFF);
         },
         "RT= CD= EF= AB-",
         {"codeplug unit 4: it fails look-up: no valid unit header has its id and type"}},
        {"EF's record names no units, AB's one more: both records are unusable",
         [](ByteVector& image, const Layout& layout) {
             image[static_cast<std::size_t>(layout.Record(2).start + 3)] = 0;
             image[static_cast<std::size_t>(layout.Record(3).start + 3)] = 3;
         },
         "RT= CD= EF=* AB=*",
         {"record 3: it names no codeplug units", "record 4: it starts at codeplug unit 4, where the records before it put unit 3"}},
        {"CD's slack byte after its data is 0 and the map lists 8 bytes: both lengths check out",
         [](ByteVector& image, const Layout& layout) {
             image[DataByte(layout, 2, 8 + 7)] = 0;
             image[static_cast<std::size_t>(layout.ListedSize(2))] = 8;
         },
         "RT= CD- EF= AB=",
         {"codeplug unit 2: its length is uncertain: the map lists 8 data bytes, its fixed unit header 7, and its "
          "checksum matches both"}},
        {"CD's unit turned into a multi-instance record of 4-byte instances: shorter than a fixed header",
         [](ByteVector& image, const Layout& layout) {
             auto& typeAttr = image[SlotByte(layout, 2, 7)];  // type in the high nibble, attribute in the low
             typeAttr = static_cast<std::uint8_t>((typeAttr & 0xF0) | FDI_TYPE_V2::UNIT_ATTR_MULTI_INSTANCE);
             // instance size 4, three instances: valid, empty, empty
             const std::vector<std::uint8_t> record{0x04, 0x00, 0x03, 0x00, 0x3F, 0xFF};
             std::copy(record.begin(), record.end(), image.begin() + static_cast<std::ptrdiff_t>(DataByte(layout, 2, 0)));
         },
         "RT= CD- EF= AB=",
         {"codeplug unit 2: it holds 4 bytes, fewer than a fixed unit header's 8"}},
        {"every unit's header invalid and the map listing 65535 bytes for each: the fill stops at the image's size",
         [](ByteVector& image, const Layout& layout) {
             for (std::int64_t k = 1; k <= 5; ++k) {
                 image[SlotByte(layout, k, 6)] = FDI_TYPE_V2::UNIT_STATUS_INVALID;
                 image[static_cast<std::size_t>(layout.ListedSize(k))] = 0xFF;
                 image[static_cast<std::size_t>(layout.ListedSize(k) + 1)] = 0xFF;
             }
         },
         "RT- CD- EF- AB-",
         {"codeplug unit 4: it fails look-up", "; its 65535 bytes are left out, the lost ranges before it filling as "
                                               "many as the image holds"}},
        {"EF's header names CD's data, whose length the map lists as 6: CD cannot stand, EF is gone",
         [](ByteVector& image, const Layout& layout) {
             image[SlotByte(layout, 3, 4)] = image[SlotByte(layout, 2, 4)];  // Offset, 16 bits
             image[SlotByte(layout, 3, 5)] = image[SlotByte(layout, 2, 5)];
             image[static_cast<std::size_t>(layout.ListedSize(2))] = 6;
         },
         "RT= CD- AB=",
         {"codeplug unit 2: its bytes overlap those of another codeplug unit, and the map lists 6 data bytes, its "
          "fixed unit header 7; its checksum confirms 7"}},
        {"CD's record starts at unit 7 and a second unit header of CD, of a multi-instance record: the map expects "
         "nothing of CD, which is read from its own header past the look-up",
         [](ByteVector& image, const Layout& layout) {
             image[static_cast<std::size_t>(layout.Record(1).start + 4)] = 7;
             const auto copy = layout.slots[3] + Layout::Core::kUnitHeaderSize;
             std::copy_n(image.begin() + layout.slots[2], Layout::Core::kUnitHeaderSize, image.begin() + copy);
             auto& typeAttr = image[static_cast<std::size_t>(copy + 7)];
             typeAttr = static_cast<std::uint8_t>((typeAttr & 0xF0) | FDI_TYPE_V2::UNIT_ATTR_MULTI_INSTANCE);
         },
         "RT= CD=* EF= AB=",
         {"codeplug unit 2 is read from its unit header at 0x00000010 past its look-up"}},
        {"no map, and AB's last unit lost: its length is unknown",
         [](ByteVector& image, const Layout& layout) {
             image[static_cast<std::size_t>(layout.Record(0).start)] = 0;
             ++image[DataByte(layout, 5, 8)];
         },
         "RT=* CD=* EF=* AB~*",
         {"codeplug unit 5: its checksum differs", "; without the map its length is unknown"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto result = Salvage(c.damage);
        EXPECT_EQ(Summary(result), c.summary);
        const auto words = Words(result);
        for (const auto& phrase : c.says) EXPECT_NE(words.find(phrase), std::string::npos) << words;
    }
}

// The C interface hands out each unusable record with the reason the salvage gives.
TEST_F(SalvageTest, TheCInterfaceHandsOutEachUnusableRecord) {
    ByteVector image = m_image;
    // Byte 4 of a record is the low byte of its first unit. RT and CD take units 1 and 2, so EF's
    // record should say 3.
    image[static_cast<std::size_t>(m_layout.Record(2).start + 4)] = 7;  // EF's record starts at unit 7
    fdipack_salvage* salvage = SalvageThroughTheCInterface(image);
    ASSERT_EQ(fdipack_salvage_unusable_record_count(salvage), 1u);
    fdipack_unusable_record record{};
    EXPECT_EQ(fdipack_salvage_unusable_record(salvage, 0, &record, nullptr), FDIPACK_OK);
    // The record number counts from 1, although the call above takes an index from 0.
    EXPECT_EQ(record.record, 3u);
    EXPECT_EQ(record.id, 0x4645);
    // The bare reason, without the "record 3: " that Words puts in front of it.
    EXPECT_STREQ(record.reason, "it starts at codeplug unit 7, where the records before it put unit 3");
    fdipack_salvage_free(salvage);
}

// The C interface says of each block whether the map found it.
TEST_F(SalvageTest, TheCInterfaceSaysWhichBlocksTheMapDidNotFind) {
    // Both runs must give four intact blocks. Only the flag may differ, which shows that losing
    // the map costs no data here.
    for (const bool mapDamaged : {false, true}) {
        SCOPED_TRACE(mapDamaged ? "the map cannot be parsed" : "a sound map");
        ByteVector image = m_image;
        if (mapDamaged) image[static_cast<std::size_t>(m_layout.Record(0).start)] = 0;  // the RT record's id
        fdipack_salvage* salvage = SalvageThroughTheCInterface(image);
        ASSERT_EQ(fdipack_salvage_count(salvage), 4u);
        for (std::size_t i = 0; i < 4; ++i) {
            fdipack_salvaged_block block{};
            ASSERT_EQ(fdipack_salvage_block(salvage, i, &block, nullptr), FDIPACK_OK);
            EXPECT_EQ(block.status, FDIPACK_SALVAGE_INTACT);
            // The C interface has the flag as a number, 1 for a block found without the map.
            EXPECT_EQ(block.found_without_map, mapDamaged ? 1 : 0);
        }
        // Each pass makes its own salvage, so each frees it.
        fdipack_salvage_free(salvage);
    }
}

TEST_F(SalvageTest, WithoutTheMapALostUnitBeforeTheLastTakesThePieceLength) {
    const auto result = Salvage([](ByteVector& image, const Layout& layout) {
        image[static_cast<std::size_t>(layout.Record(0).start)] = 0;
        // The first data byte of element 4, AB's first unit. Its checksum no longer matches, while
        // unit 5 stays sound.
        ++image[DataByte(layout, 4, 8)];
    });
    ASSERT_EQ(Summary(result), "RT=* CD=* EF=* AB~*");
    const auto& ab = result.blocks[3];
    // A unit with another after it is given the full piece length of 856, so the second unit's 200
    // bytes still land at 856 to 1056. A lost last unit has no such length to fall back on.
    EXPECT_EQ(ab.lost[0].range, (SalvageRange{0, 856}));
    EXPECT_EQ(ab.recovered, (std::vector<SalvageRange>{{856, 1056}}));
}

// Without the map, RT's fixed header claiming 200 units spends the budget of
// missing units one by one; a sound unit of a block met after that is still
// recovered, with only the units before it left unexamined.
TEST_F(SalvageTest, AUnitFoundAfterTheMissingUnitsRunOutIsStillRecovered) {
    const auto result = Salvage([](ByteVector& image, const Layout& layout) {
        image[static_cast<std::size_t>(layout.Record(0).start)] = 0;
        // RT starts at element 1, so its header now claims units 1 to 200, nearly all of which do
        // not exist.
        image[DataByte(layout, 1, 4)] = 200;  // RT: NumOfUnits
        // Element 3 as unit 2 of 2 makes EF begin at element 3 - 1 = 2, which is really CD's unit.
        // That is the unit the message below names as not examined.
        image[DataByte(layout, 3, 4)] = 2;    // EF: unit 2 of 2
        image[DataByte(layout, 3, 5)] = 2;
    });
    ASSERT_EQ(Summary(result), "RT~* CD=* EF~* AB=*");
    // EF's unit is placed by its own header even though the budget is spent, so it must not turn
    // up here.
    EXPECT_TRUE(result.unplacedUnits.empty()) << Words(result);
    const auto& rt = result.blocks[0];
    // The units left over are summed up in one last entry instead of 115 separate ones.
    EXPECT_EQ(rt.lost.back().reason,
              "codeplug units 86 to 200 are not examined: too many units of this image are missing");
    const auto& ef = result.blocks[2];
    ASSERT_EQ(ef.lost.size(), 1u);
    EXPECT_EQ(ef.lost[0].reason, "codeplug unit 2 is not examined: too many units of this image are missing");
    // The unexamined unit has no known length and adds no fill, so the block is just the 20 bytes
    // of the unit that was found.
    EXPECT_EQ(ef.bytes, ByteVector(20, 0x3D));
}

TEST(SalvageCodeplug, AnImageWithoutACodeplugGivesAnEmptyResult) {
    // A new blank image: 2 flash blocks of 65536 bytes, with a granule of 32.
    const auto fdi = FDIEntity::CreateFDI(2, 65536, 32, LE, FDIVersion::V5x);
    const auto result = SalvageCodeplug(*fdi);
    EXPECT_TRUE(result.blocks.empty());
    // A missing map is reported in the result and not thrown.
    EXPECT_EQ(result.mapProblem, "the image holds no codeplug map (element 0 of type 0)");
}

TEST(SalvageCodeplug, RaisesOnlyOnMisuse) {
    // An IFDI of a known version that is not the library's own raises the library's exception.
    fdipack_test::ForeignImage foreign(FDIVersion::V2x);
    EXPECT_EQ(ErrorIdOf([&] { SalvageCodeplug(foreign); }), "RD4999_FDI_DotFXException");
    fdipack_test::ForeignImage unknown(FDIVersion::Unknown);
    // The same kind of object with an unknown version gives an empty result instead of an
    // exception.
    EXPECT_TRUE(SalvageCodeplug(unknown).blocks.empty());

    const auto released = FDIEntity::CreateFDI(fdipack_test::SalvageImage(FDIVersion::V2x, LE), FDIVersion::V2x, LE);
    // The object still exists after Release, so the call reaches a live but released image, which
    // counts as misuse too.
    released->Release();
    EXPECT_EQ(ErrorIdOf([&] { SalvageCodeplug(*released); }), "RD4999_FDI_DotFXException");
}

// A codeplug unit stored as a fragmented element: its bytes are gathered from
// two data fragments, so they are no view of the image, and the unit is
// recovered whole all the same.
TEST(SalvageCodeplug, AUnitStoredInFragmentsIsRecoveredWhole) {
    using T = FDI_TYPE_V2;
    fdipack_test::ImageBuilder<T> image(2, 65536);
    image.BlocksInUse(2);
    // RT: a fixed unit header (40 data bytes, unit 1 of 1, checksum 0xB8E3) and
    // 40 bytes of 0x5B, cut across two fragments of one granule each.
    const auto layout = image.FragmentedElement(1, {{1, 1}});
    std::vector<std::uint8_t> rt = fdipack_test::Hex("52 54 28 00 01 01 E3 B8");
    // 8 header bytes and 40 data bytes make 48, filled up with 0xFF to 64, which is two granules
    // of 32.
    rt.resize(8 + 40, 0x5B);
    rt.resize(64, 0xFF);
    // The cut falls inside the data: the first fragment holds the header and 24 data bytes, the
    // second the other 16 and the padding. The checksum can match only if both are joined in
    // order.
    image.Bytes(image.DataPos(1, 1), {rt.begin(), rt.begin() + 32});
    image.Bytes(image.DataPos(1, 2), {rt.begin() + 32, rt.end()});
    // The map: its length, unit 1's 40 data bytes, FF FF, then the RT record
    // (flash block 0 + 1, one unit, from unit 1).
    image.Header(0, layout.nextTableSlot, {.id = 0, .size = 1, .offset = layout.nextTableOffset},
                 fdipack_test::Hex("1A 00  28 00  FF FF  52 54 01 01 01 00 00 00"));

    const auto fdi = FDIEntity::CreateFDI(image.bytes(), FDIVersion::V2x, LE);
    const auto result = SalvageCodeplug(*fdi);
    // An empty map problem and no other words: being fragmented earns the unit neither a note nor
    // a reason.
    EXPECT_EQ(Words(result), "\n");
    ASSERT_EQ(Summary(result), "RT=");
    EXPECT_EQ(result.blocks[0].bytes, ByteVector(40, 0x5B));
}

// EF's fixed header says unit 1 of 9: the block found from it runs past the
// map's five units, and each unit it lacks takes the length of a piece, the
// last one none; the map lists no size for a unit past its own.
TEST_F(SalvageTest, UnitsPastTheMapsLastTakeNoListedSize) {
    const auto result = Salvage([](ByteVector& image, const Layout& layout) { image[DataByte(layout, 3, 4)] = 9; });
    EXPECT_EQ(Summary(result), "RT= CD= EF~* AB=");
    ASSERT_EQ(result.blocks.size(), 4u);
    const auto& ef = result.blocks[2];
    EXPECT_EQ(ef.unitCount, 9u);
    ASSERT_EQ(ef.lost.size(), 8u);
    for (std::size_t i = 2; i < 7; ++i) {  // units 6 to 10
        SCOPED_TRACE(ef.lost[i].reason);
        EXPECT_EQ(ef.lost[i].range.end - ef.lost[i].range.start, kCodeplugPieceBytes);
    }
    EXPECT_EQ(ef.lost[7].range.end, ef.lost[7].range.start) << ef.lost[7].reason;
    EXPECT_EQ(ef.bytes.size(), 5356u);
}
