// Writing a codeplug in: the round trip through the raw image in every format,
// and the write-ins that must fail, each leaving the image as it was.
#include <gtest/gtest.h>

#include <fdipack/fdipack.h>

#include "analysis/visit_core.h"
#include "codeplug/codeplug_fdi_pack.h"
#include "support/codeplug_data.h"
#include "support/codeplug_image.h"
#include "support/image_builder.h"

using namespace Kestrom;
using fdipack_test::BlankPacked;
using fdipack_test::Block;
using fdipack_test::FailureOf;
using fdipack_test::ImageBuilder;
using fdipack_test::Packed;
using fdipack_test::PackedImage;

namespace {

constexpr auto LE = ByteOrder::LittleEndian;
constexpr auto BE = ByteOrder::BigEndian;

// Mixed sizes: blocks of several units, one unit, no bytes, and two of one id
// stored apart.
const CodeplugBlockList kMixed = {Block("AB", 2000, 1), Block("EF", 700, 2), Block("CD", 0),
                                  Block("IJ", 1, 4),    Block("RT", 10, 5),  Block("KL", 30, 6),
                                  Block("EF", 40, 7),   Block("GH", 5000, 8), Block("MN", 1012, 9)};

// What kMixed reads back as: the single-unit blocks first, RT fourth, then the
// blocks of several units.
CodeplugBlockList MixedReadBack() {
    return {kMixed[1], kMixed[2], kMixed[3], kMixed[4], kMixed[5], kMixed[6], kMixed[8], kMixed[0], kMixed[7]};
}


// An image whose block 0 is nearly filled by an element of type 1 and that
// holds a type-0 element beyond the codeplug's ids.
template <class T>
ByteVector WithOtherElements(ByteOrder order) {
    ImageBuilder<T> image(4, 65536, order, 32);
    image.BlocksInUse(3);
    ByteVector calibration(1900 * 32);
    for (std::size_t i = 0; i < calibration.size(); ++i) calibration[i] = static_cast<std::uint8_t>(i * 13);
    image.Header(0, 0, {.id = 0x100, .size = 1900, .offset = 1900, .type = 1}, calibration);
    image.Header(1, 0, {.id = 500, .size = 2, .offset = 2}, ByteVector(64, 0x5A));
    return image.bytes();
}

}  // namespace

TEST(CodeplugWriteInTest, RoundTripThroughTheRawImageInEveryFormat) {
    struct Geometry {
        std::uint64_t blocks, blockSize, granularity, codeplugSize;
    };
    // The geometries an opened image is detected back with; with 128-byte units
    // block 0's last unit lies 15 or more units below its header.
    const Geometry geometries[] = {{4, 65536, 32, 9000}, {3, 131072, 128, 9000}};
    for (const auto version : {FDIVersion::V2x, FDIVersion::V5x}) {
        for (const auto order : {LE, BE}) {
            for (const auto& g : geometries) {
                SCOPED_TRACE(testing::Message() << "version " << static_cast<int>(version) << " order "
                                                << static_cast<int>(order) << " granularity " << g.granularity);
                const auto written = BlankPacked(version, order, g.blocks, g.blockSize, g.granularity);
                written.pack->WriteCodeplug(kMixed, g.codeplugSize);
                EXPECT_EQ(written.pack->GetCodeplugBlockDataSet(), MixedReadBack());

                const auto reopened = Packed(FDIEntity::CreateFDI(written.image->FDIRawStream(), version, order));
                EXPECT_EQ(reopened.image->BlockSize(), g.blockSize);
                EXPECT_EQ(reopened.image->UnitGranularity(), static_cast<std::int32_t>(g.granularity));
                EXPECT_EQ(reopened.pack->GetCodeplugBlockDataSet(), MixedReadBack());
            }
        }
    }
}

// The full read-back, asked for, writes what the placement check writes and
// refuses what it refuses: here a unit id the image holds already.
TEST(CodeplugWriteInTest, TheFullReadBackWritesAndRefusesAsThePlacementCheck) {
    for (const auto version : {FDIVersion::V2x, FDIVersion::V5x}) {
        SCOPED_TRACE(static_cast<int>(version));
        std::vector<ByteVector> written;
        std::vector<fdipack_test::GuardedFailure> refused;
        for (const auto check : {ReadBackCheck::Placement, ReadBackCheck::Full}) {
            const auto packed = BlankPacked(version, LE);
            CodeplugFDIFactory::SetReadBackCheck(packed.pack.get(), check);
            packed.pack->WriteCodeplug(kMixed, 9000);
            written.push_back(packed.image->FDIRawStream());

            const auto clash = BlankPacked(version, LE);
            CodeplugFDIFactory::SetReadBackCheck(clash.pack.get(), check);
            fdipack_test::StoreElement(*clash.image, 1, 2, ByteVector(40, 0x11));
            const auto before = clash.image->FDIRawStream();
            refused.push_back(FailureOf([&] { clash.pack->WriteCodeplug(kMixed, 9000); }));
            EXPECT_EQ(clash.image->FDIRawStream(), before);
        }
        EXPECT_EQ(written[0], written[1]);
        EXPECT_EQ(refused[0].id, "RD4201_FDI_CodeplugFailure");
        EXPECT_EQ(refused[0].message, refused[1].message);
    }
    const auto failure = FailureOf([] { CodeplugFDIFactory::SetReadBackCheck(nullptr, ReadBackCheck::Full); });
    EXPECT_EQ(failure.id, "RD4999_FDI_DotFXException");
}

TEST(CodeplugWriteInTest, SmallCodeplugsRoundTrip) {
    const CodeplugBlockList cases[] = {
        {},                                    // only the 16-byte map; no RT, so an empty list
        {Block("RT", 0)},                      // a block without bytes
        {Block("AB", 2000), Block("RT", 10)},  // RT first when read
        {Block("RT", 3000), Block("AB", 10)},  // RT of several units, after the single-unit blocks
    };
    for (const auto version : {FDIVersion::V2x, FDIVersion::V5x}) {
        for (const auto& blocks : cases) {
            const auto packed = BlankPacked(version, BE);
            packed.pack->WriteCodeplug(blocks, 0);
            CodeplugBlockList expected = blocks;
            std::stable_partition(expected.begin(), expected.end(),
                                  [](const CodeplugBlock& b) { return b.second.size() <= 1000; });
            EXPECT_EQ(packed.pack->GetCodeplugBlockDataSet(), expected);
        }
    }
    // The empty codeplug's map is element 0 in flash block 0: length 16, then 0xFF.
    const auto packed = BlankPacked(FDIVersion::V2x, LE);
    packed.pack->WriteCodeplug({}, 0);
    const auto map = Analysis::VisitCore(*packed.image, [](auto& core) { return core.FetchElementData(0, 0); });
    ASSERT_TRUE(map.has_value());
    ByteVector expected(map->size(), 0xFF);
    expected[0] = 0x10;
    expected[1] = 0x00;
    EXPECT_EQ(*map, expected);
}

TEST(CodeplugWriteInTest, AFailedWriteRaisesAndLeavesTheImageAsItWas) {
    // An opened image whose spare, erased block is block 1 of 3, and which holds
    // no element, only an invalidated unit (beside other elements, the unit
    // would go where room is).
    ImageBuilder<FDI_TYPE_V2> spareInTheMiddle(3, 65536);
    spareInTheMiddle.Block(0, 0).Block(2, 1).Header(
        2, 0, {.id = 7, .size = 1, .offset = 1, .type = 1, .status = FDI_TYPE_V2::UNIT_STATUS_INVALID});
    // An opened image whose first unit is element 2, a record without a valid
    // instance: the read-back cannot read the codeplug's unit 2 at all.
    using V5 = ImageBuilder<FDI_TYPE_V5>;
    V5 noValidInstance(3, 65536, BE);
    noValidInstance.BlocksInUse(2).MultiInstance(0, 0, {.id = 2, .offset = 1}, 6,
                                                 {V5::State::Invalid, V5::State::Invalid, V5::State::Invalid},
                                                 ByteVector(18, 0x11));

    struct Case {
        const char* name;
        std::function<PackedImage()> image;
        CodeplugBlockList blocks;
        std::uint64_t codeplugSize;
        const char* errorId;
        const char* message;  // a part of the exception's message
    };
    const auto blank = [](FDIVersion version, std::uint64_t blocks = 4) {
        return [=] { return BlankPacked(version, LE, blocks); };
    };
    // Small blocks of distinct ids: each gets a map record of its own.
    CodeplugBlockList manySmall{Block("RT", 10)};
    for (std::uint16_t id = 1; manySmall.size() < 4700; ++id) manySmall.push_back({id, ByteVector(1, 0x5A)});
    const Case cases[] = {
        {"no RT", blank(FDIVersion::V5x), {Block("AB", 10), Block("CD", 10)}, 0,
         "RD4201_FDI_CodeplugFailure", "no block 0x5452 (RT)"},
        {"several units before RT", blank(FDIVersion::V2x), {Block("AB", 2000), Block("RT", 2000)},
         0, "RD4201_FDI_CodeplugFailure", "block 0x4241 (AB) is cut into several codeplug units"},
        // Two blocks of one id stored next to each other would share a map
        // record and read back as one.
        {"one id twice ahead of RT", blank(FDIVersion::V5x),
         {Block("AB", 10), Block("AB", 20), Block("RT", 5)}, 0, "RD4201_FDI_CodeplugFailure",
         "cpBlocks: block 1 (0x4241 (AB), 10 bytes) and block 2 (0x4241 (AB), 20 bytes) have one id and would be "
         "stored next to each other, where they share one map record and read back as one block of 30 bytes"},
        {"one id twice, stored next to each other only once the single-unit blocks go first", blank(FDIVersion::V5x),
         {Block("RT", 10), Block("AB", 2000), Block("CD", 10), Block("EF", 10), Block("AB", 10)}, 0,
         "RD4201_FDI_CodeplugFailure",
         "block 5 (0x4241 (AB), 10 bytes) and block 2 (0x4241 (AB), 2000 bytes) have one id"},
        {"one id twice, a block of 1013 bytes being two units in version 5", blank(FDIVersion::V5x),
         {Block("RT", 10), Block("AB", 1013), Block("CD", 10), Block("AB", 10)}, 0,
         "RD4201_FDI_CodeplugFailure", "block 4 (0x4241 (AB), 10 bytes) and block 2 (0x4241 (AB), 1013 bytes)"},
        {"more than 255 units of one block", blank(FDIVersion::V2x, 6),
         {Block("RT", 10), Block("AB", 256 * 856)}, 300000, "RD4201_FDI_CodeplugFailure",
         "block 0x5452 (RT) at position 1"},
        {"a codeplug already there",
         [] {
             auto packed = BlankPacked(FDIVersion::V2x, LE);
             packed.pack->WriteCodeplug({Block("RT", 10)}, 0);
             return packed;
         },
         {Block("RT", 20), Block("AB", 20)}, 0, "RD4201_FDI_CodeplugFailure",
         "already holds a type-0 element with id 0"},
        {"a unit's id already there, as an element no look-up accepts",
         [&] { return Packed(FDIEntity::CreateFDI(noValidInstance.bytes(), FDIVersion::V5x, BE)); },
         {Block("RT", 20), Block("AB", 20)}, 0, "RD4201_FDI_CodeplugFailure",
         "already holds a type-0 element with id 2"},
        {"a share too close to the block size", blank(FDIVersion::V2x, 2),
         {Block("RT", 10), Block("AB", 70000)}, 65535, "RD4004_FDI_FlashFull",
         "codeplug unit 76 finds no room in flash block 0: it needs 864 bytes, the block has 704 free"},
        {"a unit for the erased spare block",
         [&] { return Packed(FDIEntity::CreateFDI(spareInTheMiddle.bytes(), FDIVersion::V2x, LE)); },
         {Block("RT", 10), Block("AB", 10)}, 0, "RD4004_FDI_FlashFull",
         "codeplug unit 2 finds no room in flash block 1: it needs 32 bytes and the block is not a data block in use"},
        {"no block with room beside the image's other elements",
         [] { return Packed(FDIEntity::CreateFDI(WithOtherElements<FDI_TYPE_V5>(LE), FDIVersion::V5x, LE)); },
         {Block("RT", 10), Block("AB", 3 * 65536)}, 130000, "RD4004_FDI_FlashFull",
         "; no other flash block has room for it beside the image's other elements"},
        {"a map larger than block 0", blank(FDIVersion::V5x), manySmall, 0, "RD4004_FDI_FlashFull",
         "the codeplug map finds no room in flash block 0: it needs 65824 bytes, the block has 65472 free; the whole "
         "map goes into block 0, so no count of 65536-byte blocks holds it"},
        {"a share of the block size", blank(FDIVersion::V5x, 8), {Block("RT", 10)}, 458752,
         "RD4202_FDI_CodeplugExceedBlockSize",
         "codeplugSize 458752 gives each of the 7 flash blocks before the last a share of 65536 bytes, not below the "
         "block size of 65536"},
        {"a codeplugSize no geometry holds", blank(FDIVersion::V2x), {Block("RT", 10)}, 0x80000000ull,
         "RD4202_FDI_CodeplugExceedBlockSize", "; no image below 2 GiB has room for a codeplug of that size"},
        {"a single block", blank(FDIVersion::V5x, 1), {Block("RT", 10)}, 0,
         "RD4999_FDI_DotFXException", "MaxBlocks"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto packed = c.image();
        ASSERT_NE(packed.pack, nullptr);
        const auto before = packed.image->FDIRawStream();
        const auto failure = FailureOf([&] { packed.pack->WriteCodeplug(c.blocks, c.codeplugSize); });
        EXPECT_EQ(failure.id, c.errorId);
        EXPECT_NE(failure.message.find(c.message), std::string::npos) << failure.message;
        EXPECT_EQ(packed.image->FDIRawStream(), before);
    }
}

// Only blocks of one id side by side share a map record: ids that agree in
// one of their two bytes, the first or the second as stored, stay apart.
TEST(CodeplugWriteInTest, BlocksWhoseIdsShareOneByteStayApart) {
    const CodeplugBlockList blocks{Block("RT", 10), Block("AB", 10, 2), Block("AC", 10, 3), Block("BA", 10, 4),
                                   Block("CA", 10, 5)};
    for (const auto version : {FDIVersion::V2x, FDIVersion::V5x}) {
        for (const auto order : {LE, BE}) {
            SCOPED_TRACE(testing::Message() << "version " << static_cast<int>(version) << " order "
                                            << static_cast<int>(order));
            const auto packed = BlankPacked(version, order);
            packed.pack->WriteCodeplug(blocks, 0);
            EXPECT_EQ(packed.pack->GetCodeplugBlockDataSet(), blocks);
        }
    }
}

// Blocks of one id with a block of another id stored between them keep a map
// record each and read back as written.
TEST(CodeplugWriteInTest, BlocksOfOneIdStoredApartReadBackApart) {
    struct Case {
        FDIVersion version;
        CodeplugBlockList blocks;  // as they read back
    };
    const Case cases[] = {
        {FDIVersion::V2x, {Block("AB", 10, 1), Block("RT", 10, 2), Block("AB", 2000, 3)}},
        {FDIVersion::V5x, {Block("AB", 10, 1), Block("RT", 10, 2), Block("AB", 2000, 3)}},
        // 1013 bytes fit one unit in version 2 only: stored before CD there.
        {FDIVersion::V2x, {Block("RT", 10, 1), Block("AB", 1013, 2), Block("CD", 10, 3), Block("AB", 10, 4)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "version " << static_cast<int>(c.version) << ", " << c.blocks.size()
                                        << " blocks");
        const auto packed = BlankPacked(c.version, LE);
        packed.pack->WriteCodeplug(c.blocks, 0);
        EXPECT_EQ(packed.pack->GetCodeplugBlockDataSet(), c.blocks);
    }
}

TEST(CodeplugWriteInTest, TheLargestShareBelowTheBlockSizeIsAccepted) {
    const auto packed = BlankPacked(FDIVersion::V2x, BE, 8);
    packed.pack->WriteCodeplug({Block("RT", 10)}, 458751);
    EXPECT_EQ(packed.pack->GetCodeplugBlockDataSet(), (CodeplugBlockList{Block("RT", 10)}));
}


// The write places its units where room is, and every byte of the other
// elements stays where and as it was.
TEST(CodeplugWriteInTest, WritesBesideOtherElementsAndLeavesThemUntouched) {
    for (const auto version : {FDIVersion::V2x, FDIVersion::V5x}) {
        for (const auto order : {LE, BE}) {
            SCOPED_TRACE(testing::Message() << "version " << static_cast<int>(version) << " order "
                                            << static_cast<int>(order));
            const auto original = version == FDIVersion::V2x ? WithOtherElements<FDI_TYPE_V2>(order)
                                                             : WithOtherElements<FDI_TYPE_V5>(order);
            auto packed = Packed(FDIEntity::CreateFDI(original, version, order));
            const auto before = ListElements(*packed.image);
            ASSERT_EQ(before.size(), 2u);
            packed.pack->WriteCodeplug(kMixed, 12000);
            EXPECT_EQ(packed.pack->GetCodeplugBlockDataSet(), MixedReadBack());

            const auto after = ListElements(*packed.image);
            const auto raw = packed.image->FDIRawStream();
            for (const auto& other : before) {
                const auto kept = std::find_if(after.begin(), after.end(), [&](const ElementEntry& entry) {
                    return entry.type == other.type && entry.id == other.id;
                });
                ASSERT_NE(kept, after.end());
                EXPECT_EQ(*kept, other) << "the same units in the same places";
                const auto at = static_cast<std::ptrdiff_t>(other.units[0].dataPosition);
                EXPECT_TRUE(std::equal(raw.begin() + at, raw.begin() + at + static_cast<std::ptrdiff_t>(other.sizeBytes),
                                       original.begin() + at));
            }
        }
    }
}
