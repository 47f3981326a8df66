// Verify's codeplug checks at the library level: each fault of the map's
// records and of the units' fixed headers, with its offset and values, on a
// codeplug the library wrote (little-endian, both versions).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fdipack/fdipack.h>

#include "analysis/header_slots.h"
#include "analysis/verify_checks.h"
#include "analysis/visit_core.h"
#include "codeplug/codeplug_map.h"
#include "format/cp_traits.h"
#include "support/codeplug_data.h"
#include "support/codeplug_image.h"
#include "support/image_builder.h"

namespace {

using namespace Kestrom;
using namespace Kestrom::Analysis;
using fdipack_test::Block;

// Four blocks of one unit each, RT first: the map lists units 1 to 4 and
// holds one record per block, in this order.
const CodeplugBlockList kBlocks{Block("RT", 40, 1), Block("GP", 40, 2), Block("TX", 200, 3), Block("CT", 40, 4)};

template <class CP>
struct WrittenCodeplug {
    ByteVector bytes;
    std::int64_t map = 0, mapBytes = 0;  // the map's data: whole granules
    std::vector<std::int64_t> header, data;  // of units 1 to 4, at [k]
    std::int64_t freeSlot = 0;                 // the first empty slot of the header list unit 3 is in
};

template <class CP>
WrittenCodeplug<CP> Write() {
    auto packed = fdipack_test::BlankPacked(CP::FDI::kVersion, ByteOrder::LittleEndian);
    packed.pack->WriteCodeplug(kBlocks, 3000);
    WrittenCodeplug<CP> out;
    out.bytes = packed.image->FDIRawStream();
    out.header.assign(5, -1);
    out.data.assign(5, -1);
    VisitCore(*packed.image, [&](const auto& core) {
        const auto slots = AllHeaderSlots(core);
        for (const auto& slot : slots) {
            if (slot.status != SlotStatus::Valid || slot.type != 0 || slot.id > 4) continue;
            if (slot.id == 0) {
                out.map = slot.dataPos;
                out.mapBytes = slot.dataBytes;
            } else {
                out.header[slot.id] = slot.pos;
                out.data[slot.id] = slot.dataPos;
            }
        }
        const auto block3 = std::find_if(slots.begin(), slots.end(), [&](const auto& slot) { return slot.pos == out.header[3]; })->block;
        for (const auto& slot : slots)
            if (slot.block == block3)
                out.freeSlot = std::max(out.freeSlot, slot.pos + static_cast<std::int64_t>(sizeof(typename CP::FDI::UNIT_HEADER)));
    });
    return out;
}

struct Found {
    std::string severity;
    std::int64_t offset;
    std::string text;  // "check: message"
};

std::vector<Found> Check(const ByteVector& bytes, FDIVersion version) {
    const auto fdi = FDIEntity::CreateFDI(bytes, version, ByteOrder::LittleEndian);
    Findings findings;
    CheckCodeplug(*fdi, findings);
    std::vector<Found> all;
    for (const auto& f : findings.All()) all.push_back({SeverityName(f.severity), f.offset, f.check + ": " + f.message});
    return all;
}

std::string Dump(const std::vector<Found>& all) {
    std::string text;
    for (const auto& f : all) text += f.severity + " " + std::to_string(f.offset) + " " + f.text + "\n";
    return text;
}

template <class CP>
void ExpectEachFaultNamed() {
    using MapFields = typename CP::CodeplugMapFields;
    using Fixed = typename CP::FixedUnitHeaderFields;
    using T = typename CP::FDI;
    constexpr std::int64_t E = kMapRecordSize<CP>;
    constexpr std::int64_t kUnit1Id = MapFields::Unit1Id::offset, kNumOfUnits = MapFields::NumOfUnits::offset;
    constexpr std::int64_t kLogic = MapFields::LogicBlockNumber::offset;
    constexpr std::int64_t kIndexOfUnit = Fixed::IndexOfUnit::offset, kNumOf = Fixed::NumOfUnits::offset;
    constexpr std::int64_t kDataSize = Fixed::UnitDataSize::offset, kChecksum = Fixed::Checksum::offset;
    constexpr std::int64_t kStatus = T::UnitHeaderFields::Status::offset, kTypeAttr = T::UnitHeaderFields::TypeAttr::offset;
    constexpr std::int64_t kHeader = sizeof(typename T::UNIT_HEADER);
    const auto written = Write<CP>();
    ASSERT_EQ(Dump(Check(written.bytes, T::kVersion)), "") << "the codeplug as written";
    const std::int64_t map = written.map;
    const std::int64_t records = map + 4 + 2 * 4;
    const auto record = [&](int r) { return records + r * E; };
    const auto unit = [&](int k) { return written.data[static_cast<std::size_t>(k)]; };
    const std::int64_t mapBytes = written.mapBytes;
    using Bytes = std::vector<std::pair<std::int64_t, std::uint8_t>>;
    using StatusField = typename T::UnitHeaderFields::Status;
    Bytes invalid3;  // unit 3's header marked invalid, little-endian
    for (std::size_t i = 0; i < sizeof(typename StatusField::type); ++i)
        invalid3.push_back({written.header[3] + kStatus + static_cast<std::int64_t>(i),
                            static_cast<std::uint8_t>(T::UNIT_STATUS_INVALID >> (8 * i))});

    Bytes copy3;  // unit 3's header copied into the first empty slot of its list
    for (std::int64_t i = 0; i < kHeader; ++i)
        copy3.push_back({written.freeSlot + i, written.bytes[static_cast<std::size_t>(written.header[3] + i)]});
    // Unit 2 turned into a multi-instance record of three 4-byte instances, the
    // first valid: 4-byte instances are shorter than a fixed unit header.
    const std::int64_t unit2 = written.data[2];
    Bytes multiInstance2{{written.header[2] + kTypeAttr, T::UNIT_ATTR_MULTI_INSTANCE}, {unit2, 4}, {unit2 + 1, 0},
                         {unit2 + 2, 3}, {unit2 + 3, 0}};
    if constexpr (T::StatusAreaSize(2) == 1) {  // two statuses a byte, the first in the high nibble
        multiInstance2.push_back({unit2 + 4, static_cast<std::uint8_t>(T::MI_VALID << 4 | T::MI_EMPTY)});
        multiInstance2.push_back({unit2 + 5, static_cast<std::uint8_t>(T::MI_EMPTY << 4 | T::MI_EMPTY)});
    } else {
        std::int64_t at = unit2 + 4;
        for (const int mi : {T::MI_VALID, T::MI_EMPTY, T::MI_EMPTY}) multiInstance2.push_back({at++, static_cast<std::uint8_t>(mi)});
    }
    struct Case {
        const char* name;
        Bytes bytes;  // written over the codeplug
        std::string severity;
        std::int64_t offset;
        std::string text;
        std::size_t findings;  // in all, with those the damage leads to
    };
    const Case cases[] = {
        {"a record that does not start where the one before it ends", {{record(1) + kUnit1Id, 3}}, "error", record(1),
         "codeplug-map: map record 2 (block GP) starts at unit 3, not 2 right after the record before it", 4},
        {"a record that starts before the one before it ends", {{record(2) + kUnit1Id, 2}}, "error", record(2),
         "codeplug-map: map record 3 (block TX) starts at unit 2, not 3 right after the record before it", 3},
        {"a record naming unit 0", {{record(1) + kUnit1Id, 0}}, "error", record(1),
         "codeplug-map: map record 2 (block GP) names units 0 to 0 of the map's 4", 5},
        {"a record naming no units, the one before it one more",
         {{record(0) + kNumOfUnits, 2}, {record(1) + kNumOfUnits, 0}}, "error", record(1),
         "codeplug-map: map record 2 (block GP) names no units", 4},
        {"the last record naming units past the map's", {{record(3) + kUnit1Id, 5}}, "error", record(3),
         "codeplug-map: map record 4 (block CT) names units 5 to 5 of the map's 4", 4},
        {"a record whose LogicBlockNumber is not its unit's block's", {{record(1) + kLogic, 3}}, "warning", record(1),
         "codeplug-map: map record 2 (block GP): LogicBlockNumber 3, but its first unit lies in flash block 0 (number 1)", 1},
        {"an RT record whose first unit puts the records before the map", {{record(0) + kUnit1Id, 9}}, "error", map,
         "codeplug-map: the codeplug map's RT record (map byte " + std::to_string(records - map) +
             ") starts at unit 9, which puts the records of the blocks before it ahead of the map's start: the "
             "read-out is empty", 1},
        {"no RT record, and RT as the map's last two bytes",
         {{record(0) + 1, 'X'}, {map + mapBytes - 2, 'R'}, {map + mapBytes - 1, 'T'}}, "error", map,
         "codeplug-map: the codeplug map's RT record at map byte " + std::to_string(mapBytes - 2) +
             " runs past the map's end: the read-out is empty", 1},
        {"a unit whose only unit header is invalid", invalid3, "error", map,
         "codeplug-unit: codeplug unit 3 (block TX), listed by the map, cannot be read", 2},
        {"block id bytes that are not letters", {{unit(2), '#'}}, "error", unit(2),
         "fixed-header: codeplug unit 2 (block GP): the block id bytes of its fixed unit header, 0x5023, are not letters", 1},
        {"a fixed header naming another block", {{unit(2), 'Q'}}, "error", unit(2),
         "fixed-header: codeplug unit 2 (block GP): its fixed unit header names block QP", 1},
        {"a UnitDataSize the map does not list", {{unit(2) + kDataSize, 41}}, "error", unit(2) + kDataSize,
         "fixed-header: codeplug unit 2 (block GP): UnitDataSize 41, the map lists 40", 1},
        {"an IndexOfUnit of 0", {{unit(3) + kIndexOfUnit, 0}}, "error", unit(3) + kIndexOfUnit,
         "fixed-header: codeplug unit 3 (block TX): IndexOfUnit 0 of NumOfUnits 1", 1},
        {"an IndexOfUnit past NumOfUnits", {{unit(3) + kIndexOfUnit, 2}}, "error", unit(3) + kIndexOfUnit,
         "fixed-header: codeplug unit 3 (block TX): IndexOfUnit 2 of NumOfUnits 1", 1},
        {"an IndexOfUnit of NumOfUnits", {{unit(3) + kIndexOfUnit, 2}, {unit(3) + kNumOf, 2}}, "", 0, "", 0},
        {"the map's length bytes reading RT, and no RT record", {{map, 'R'}, {map + 1, 'T'}, {record(0) + 1, 'X'}},
         "error", map, "codeplug-map: the codeplug map holds no record of block RT, by which the read-out finds the "
         "map's records: the read-out is empty", 1},
        {"an RT record starting at unit 2", {{record(0) + kUnit1Id, 2}}, "error", map,
         "codeplug-map: the codeplug map's RT record (map byte " + std::to_string(records - map) +
             ") starts at unit 2, but the records, the ones before it taken as one unit each, do not start right "
             "after the map's list of unit sizes: the read-out is empty", 1},
        {"unit 3 stored twice", copy3, "error", written.header[3],
         "codeplug-unit: codeplug unit 3 (block TX), listed by the map, cannot be read", 2},
        {"unit 2 turned into a multi-instance record of 4-byte instances", multiInstance2, "error", unit(2),
         "fixed-header: codeplug unit 2 (block GP) is shorter than its fixed unit header", 2},
        {"a unit shorter than the map lists", {{map + 2 * 3 + 1, 0x04}}, "error", unit(3),
         "codeplug-unit: codeplug unit 3 (block TX) holds fewer than the 1224 data bytes the map lists", 3},
        {"a data byte changed", {{unit(4) + static_cast<std::int64_t>(kFixedHeaderSize<CP>), 0}}, "error",
         unit(4) + kChecksum, "checksum: codeplug unit 4 (block CT): stored checksum", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto bytes = written.bytes;
        for (const auto& [at, value] : c.bytes) bytes[static_cast<std::size_t>(at)] = value;
        const auto all = Check(bytes, T::kVersion);
        if (c.text.empty()) {
            EXPECT_EQ(Dump(all), "");
            continue;
        }
        bool found = false;
        for (const auto& f : all)
            found = found || (f.severity == c.severity && f.offset == c.offset && f.text.starts_with(c.text));
        EXPECT_TRUE(found) << Dump(all);
        EXPECT_EQ(all.size(), c.findings) << Dump(all);
    }
}

// The checks leave the library's read-out to the caller, its failure too; why
// a read-out is empty is asked of the map alone.
TEST(VerifyCodeplug, TheReadOutIsLeftForTheCaller) {
    using CP = CP_FORMAT_TYPE_V2;
    const auto written = Write<CP>();
    {
        const auto fdi = FDIEntity::CreateFDI(written.bytes, FDIVersion::V2x, ByteOrder::LittleEndian);
        Findings findings;
        std::optional<CodeplugReadOut> readOut;
        CheckCodeplug(*fdi, findings, &readOut);
        ASSERT_TRUE(readOut);
        EXPECT_FALSE(readOut->failed);
        EXPECT_EQ(readOut->blocks, kBlocks);
        EXPECT_EQ(WhyCodeplugReadsEmpty(*fdi), std::nullopt);
    }
    auto damaged = written.bytes;  // unit 3's only header invalid: the read-out cannot find it
    damaged[static_cast<std::size_t>(written.header[3] + FDI_TYPE_V2::UnitHeaderFields::Status::offset)] =
        FDI_TYPE_V2::UNIT_STATUS_INVALID;
    const auto fdi = FDIEntity::CreateFDI(damaged, FDIVersion::V2x, ByteOrder::LittleEndian);
    Findings findings;
    std::optional<CodeplugReadOut> readOut;
    CheckCodeplug(*fdi, findings, &readOut);
    ASSERT_TRUE(readOut);
    EXPECT_TRUE(readOut->failed);
    EXPECT_TRUE(readOut->blocks.empty());
    EXPECT_FALSE(readOut->errorId.empty());
    EXPECT_FALSE(readOut->failure.empty());
}

TEST(VerifyCodeplug, AnImageWithoutACodeplugIsANotice) {
    fdipack_test::ImageBuilder<FDI_TYPE_V5> image(3, 65536, ByteOrder::BigEndian);
    image.BlocksInUse(2).Header(0, 0, {.id = 0, .offset = 1, .type = 3});  // element 0, but not of type 0
    const auto fdi = FDIEntity::CreateFDI(image.bytes(), FDIVersion::V5x, ByteOrder::BigEndian);
    Findings findings;
    CheckCodeplug(*fdi, findings);
    std::vector<std::string> all;
    for (const auto& f : findings.All()) all.push_back(std::string(SeverityName(f.severity)) + " " + f.check + ": " + f.message);
    EXPECT_EQ(all, std::vector<std::string>{"notice codeplug: the image holds no codeplug (no element 0 of type 0)"});
    EXPECT_EQ(WhyCodeplugReadsEmpty(*fdi), std::nullopt);
}

TEST(VerifyCodeplug, NamesEachFaultOfTheMapAndTheUnitsWithItsValues) {
    {
        SCOPED_TRACE("v2le");
        ExpectEachFaultNamed<CP_FORMAT_TYPE_V2>();
    }
    SCOPED_TRACE("v5le");
    ExpectEachFaultNamed<CP_FORMAT_TYPE_V5>();
}

}  // namespace
