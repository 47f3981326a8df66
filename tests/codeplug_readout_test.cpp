// Binding a packer to an image and reading a codeplug out of it, including
// codeplugs laid into an image element by element.
#include <gtest/gtest.h>

#include <fdipack/fdipack.h>

#include "codeplug/codeplug_map.h"
#include "codeplug/unit_cutting.h"
#include "codeplug/unit_distribution.h"
#include "support/codeplug_data.h"
#include "support/codeplug_image.h"
#include "support/expect_custom.h"
#include "support/foreign_image.h"

using namespace Kestrom;
using fdipack_test::BlankPacked;
using fdipack_test::Block;
using fdipack_test::ErrorIdOf;
using fdipack_test::ForeignImage;
using fdipack_test::StoreElement;

namespace {

constexpr auto LE = ByteOrder::LittleEndian;
constexpr auto BE = ByteOrder::BigEndian;
constexpr const char* kGeneric = "RD4999_FDI_DotFXException";
constexpr const char* kCodeplugFailure = "RD4201_FDI_CodeplugFailure";

// The map and the units the write-in would make for these blocks in an image of
// two blocks, all units in flash block 0.
template <class T>
std::pair<ByteVector, CodeplugUnits> MapAndUnits(const CodeplugBlockList& blocks, ByteOrder order) {
    auto units = FlatCodeplugUnitList<T>(ArrangeCodeplugUnitList(BreakdownCodeplugBlock<T>(blocks)), order);
    const auto distribution = DistributeUnites<T>(units, 0, 2, 65536);
    return {GenerateCodeplugMapUnit<T>(units, distribution, blocks.size(), order), units};
}

template <class T>
class CodeplugReadoutTyped : public ::testing::Test {
protected:
    static constexpr FDIVersion kVersion = T::FDI::kVersion;
};
using CodeplugFormats = ::testing::Types<CP_FORMAT_TYPE_V2, CP_FORMAT_TYPE_V5>;
TYPED_TEST_SUITE(CodeplugReadoutTyped, CodeplugFormats);

}  // namespace

TEST(CodeplugFactoryTest, BindsOnlyTheLibrarysOwnImages) {
    for (const auto version : {FDIVersion::V2x, FDIVersion::V5x}) {
        const auto packed = BlankPacked(version, BE);
        ASSERT_NE(packed.pack, nullptr);

        ForeignImage foreign(version);
        EXPECT_EQ(ErrorIdOf([&] { CodeplugFDIFactory::CreateCodeplugFDIPack(&foreign); }), kGeneric);
    }
    ForeignImage unknown(FDIVersion::Unknown);
    EXPECT_EQ(CodeplugFDIFactory::CreateCodeplugFDIPack(&unknown), nullptr);
    EXPECT_EQ(ErrorIdOf([] { CodeplugFDIFactory::CreateCodeplugFDIPack(nullptr); }), kGeneric);

    const auto v2 = FDIEntity::CreateFDI(4, 65536, 32, LE, FDIVersion::V2x);
    v2->Release();
    EXPECT_EQ(ErrorIdOf([&] { CodeplugFDIFactory::CreateCodeplugFDIPack(v2.get()); }), kGeneric);
}

TEST(CodeplugFactoryTest, AReleasedPackerFailsWithTheGenericIdentifierAndLeavesTheImage) {
    auto packed = BlankPacked(FDIVersion::V5x, LE);
    packed.pack->WriteCodeplug({Block("RT", 10)}, 100);
    const auto raw = packed.image->FDIRawStream();
    packed.pack->Release();
    packed.pack->Release();
    EXPECT_EQ(ErrorIdOf([&] { packed.pack->GetCodeplugBlockDataSet(); }), kGeneric);
    EXPECT_EQ(ErrorIdOf([&] { packed.pack->WriteCodeplug({Block("RT", 10)}, 100); }), kGeneric);
    EXPECT_EQ(packed.image->FDIRawStream(), raw);

    // A packer whose image was released fails the same way.
    auto other = BlankPacked(FDIVersion::V2x, BE);
    other.image->Release();
    EXPECT_EQ(ErrorIdOf([&] { other.pack->GetCodeplugBlockDataSet(); }), kGeneric);
}

TYPED_TEST(CodeplugReadoutTyped, AFreshImageHasNoMapToRead) {
    for (const auto order : {LE, BE}) {
        const auto packed = BlankPacked(TestFixture::kVersion, order);
        EXPECT_EQ(ErrorIdOf([&] { packed.pack->GetCodeplugBlockDataSet(); }), kGeneric);
    }
}

TYPED_TEST(CodeplugReadoutTyped, CodeplugsLaidInElementByElement) {
    using T = TypeParam;
    constexpr auto E = kMapRecordSize<T>;
    constexpr auto H = kFixedHeaderSize<T>;
    const CodeplugBlockList blocks = {Block("RT", 200, 1), Block("AB", 30, 2)};
    for (const auto order : {LE, BE}) {
        const auto [map, units] = MapAndUnits<T>(blocks, order);

        // As the write-in lays them: reads back.
        auto whole = BlankPacked(TestFixture::kVersion, order);
        StoreElement(*whole.image, 0, 0, map);
        StoreElement(*whole.image, 0, 1, units[0]);
        StoreElement(*whole.image, 1, 2, units[1]);
        EXPECT_EQ(whole.pack->GetCodeplugBlockDataSet(), blocks);

        // A changed data byte reads back changed: the checksum is not verified.
        auto changed = BlankPacked(TestFixture::kVersion, order);
        auto changedUnit = units[0];
        changedUnit[H + 7] ^= 0x5A;
        StoreElement(*changed.image, 0, 0, map);
        StoreElement(*changed.image, 0, 1, changedUnit);
        StoreElement(*changed.image, 0, 2, units[1]);
        auto changedBlocks = blocks;
        changedBlocks[0].second[7] ^= 0x5A;
        EXPECT_EQ(changed.pack->GetCodeplugBlockDataSet(), changedBlocks);

        // Unit 1 stored shorter than its header and the 200 bytes the map lists:
        // the element reads back as 128 bytes, and nothing past them is read.
        auto shortUnit = BlankPacked(TestFixture::kVersion, order);
        StoreElement(*shortUnit.image, 0, 0, map);
        StoreElement(*shortUnit.image, 0, 1, ByteVector(units[0].begin(), units[0].begin() + H + 100));
        StoreElement(*shortUnit.image, 0, 2, units[1]);
        EXPECT_EQ(ErrorIdOf([&] { shortUnit.pack->GetCodeplugBlockDataSet(); }), kCodeplugFailure);

        // A unit the map lists is missing.
        auto missing = BlankPacked(TestFixture::kVersion, order);
        StoreElement(*missing.image, 0, 0, map);
        StoreElement(*missing.image, 0, 1, units[0]);
        EXPECT_EQ(ErrorIdOf([&] { missing.pack->GetCodeplugBlockDataSet(); }), kGeneric);

        // A well-placed RT record that lists no unit: the map lists nothing to read.
        ByteVector noUnits(16 + E, 0xFF);
        Write16At(noUnits, 0, noUnits.size(), order);
        const auto rt = *ViewAt<CPBlockMap<T>>(noUnits, 4);
        rt.SetCodeplugMapId(0x52, 0x54, order);
        rt.SetCodeplugMapLogicBlockNumber(1, order);
        rt.SetCodeplugMapNumOfUnits(0, order);
        rt.SetCodeplugMapUnit1Id(1, order);
        rt.SetCodeplugMapPad(0, order);
        auto empty = BlankPacked(TestFixture::kVersion, order);
        StoreElement(*empty.image, 0, 0, noUnits);
        EXPECT_EQ(ErrorIdOf([&] { empty.pack->GetCodeplugBlockDataSet(); }), kCodeplugFailure);

        // A map with no RT record: nothing can be located, an empty list.
        auto noRt = BlankPacked(TestFixture::kVersion, order);
        StoreElement(*noRt.image, 0, 0, MapAndUnits<T>({Block("AB", 30)}, order).first);
        EXPECT_TRUE(noRt.pack->GetCodeplugBlockDataSet().empty());
    }
}

namespace {

// A version 2, little-endian map: the length, the unit sizes, FF FF, the
// records (id, logical block, unit count, first unit, pad) and FF to 32 bytes.
ByteVector V2Map(const std::vector<std::uint16_t>& sizes,
                 const std::vector<std::pair<std::uint16_t, std::uint8_t>>& firstAndCount, std::uint16_t id = 0x5452) {
    ByteVector map(2, 0);
    for (auto size : sizes)
        map.insert(map.end(), {static_cast<std::uint8_t>(size), static_cast<std::uint8_t>(size >> 8)});
    map.insert(map.end(), {0xFF, 0xFF});
    for (const auto& [first, count] : firstAndCount) {
        map.insert(map.end(), {static_cast<std::uint8_t>(id), static_cast<std::uint8_t>(id >> 8), 1, count,
                               static_cast<std::uint8_t>(first), static_cast<std::uint8_t>(first >> 8), 0, 0});
        id = 0x4241;  // records after the first are AB's
    }
    map.resize(32, 0xFF);
    return map;
}

}  // namespace

TEST(CodeplugReadoutTest, EachRefusalOfTheReadOutSaysWhy) {
    const ByteVector unit1{0x52, 0x54, 4, 0, 1, 1, 0, 0, 1, 2, 3, 4};  // fixed header and 4 bytes
    struct Case {
        const char* name;
        std::vector<std::pair<int, ByteVector>> elements;  // id, bytes; all in flash block 0
        const char* errorId;
        const char* message;
    };
    ByteVector idPairAtTheEnd(32, 0xFF);
    idPairAtTheEnd[0] = 0;
    idPairAtTheEnd[31] = 0x52;
    const Case cases[] = {
        {"no map", {}, kGeneric, "codeplugMapBuffer: the image holds no codeplug map"},
        {"an id pair cut by the map's end", {{0, idPairAtTheEnd}}, kGeneric,
         "codeplugMapBuffer: an id pair at its last byte reaches past its end"},
        {"a map of no unit", {{0, V2Map({}, {{1, 0}})}}, kCodeplugFailure, "the codeplug map lists no codeplug unit"},
        {"a listed unit missing", {{0, V2Map({4}, {{1, 1}})}}, kGeneric,
         "codeplugUnitDatas: codeplug unit 1, listed by the map, cannot be read"},
        {"a record naming units the map does not list", {{0, V2Map({4, 4}, {{1, 1}, {5, 1}})}, {1, unit1}, {2, unit1}},
         kGeneric, "cpBlockMaps: a map record names codeplug units 5 to 5 of 2"},
        {"a unit shorter than its listed size", {{0, V2Map({100}, {{1, 1}})}, {1, unit1}}, kCodeplugFailure,
         "codeplug unit 1 holds fewer bytes than its fixed header and its listed size of 100"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto packed = BlankPacked(FDIVersion::V2x, LE);
        for (const auto& [id, bytes] : c.elements) StoreElement(*packed.image, 0, id, bytes);
        const auto failure = fdipack_test::FailureOf([&] { packed.pack->GetCodeplugBlockDataSet(); });
        EXPECT_EQ(failure.id, c.errorId);
        EXPECT_EQ(failure.message, c.message);
    }
}
