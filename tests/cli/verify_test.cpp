// verify: every finding with its severity and offset; exit 1 on errors.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cli_support.h"
#include "codeplug/codeplug_types.h"
#include "format/fdi_traits.h"
#include "support/image_builder.h"
#include "support/joined_codeplug.h"

namespace fdipack_cli_test {
namespace {

using nlohmann::json;

// Matches severity, check and offset exactly and leaves the message aside; tests that care about
// the wording search the findings themselves. The document must be a verify report with a findings
// list, because operator[] on a const json cannot add a missing key.
bool HasFinding(const json& doc, const std::string& severity, const std::string& check, std::int64_t offset) {
    for (const auto& f : doc["findings"])
        if (f["severity"] == severity && f["check"] == check && f["offset"] == offset) return true;
    return false;
}

TEST(Verify, TheExamplesPass) {
    for (const auto& format : kFormats) {
        // With --strict a single warning would fail the run as well, so this holds the examples to
        // more than the absence of errors.
        const auto result = RunTool({"verify", "--strict", ExampleImage(format).string()});
        EXPECT_EQ(result.code, 0) << format << ": " << result.out;
        EXPECT_NE(result.out.find("0 errors, 0 warnings: passed"), std::string::npos) << result.out;
    }
}

// Puts two unrelated faults into one image, a changed data byte in unit 3 and a zeroed Offset in
// the header of unit 9, and expects both to be reported: the first fault must not keep verify from
// reaching the second.
TEST(Verify, ReportsACorruptedChecksumAndADamagedUnitHeaderWithTheirOffsets) {
    const struct {
        std::string format;
        std::int64_t offsetField;    // Offset within a unit header
        std::int64_t checksumField;  // Checksum within a fixed unit header
        std::int64_t fixedHeader;    // size of a fixed unit header
    } cases[] = {{"v2le", 4, 6, 8}, {"v2be", 4, 6, 8}, {"v5le", 6, 8, 12}, {"v5be", 6, 8, 12}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        TempFolder temp;
        const auto damaged = (temp / "damaged.img").string();
        auto bytes = ReadBytes(ExampleImage(c.format));
        // Both rows are read from the untouched example, since the damaged copy no longer leads to
        // unit 9 by its Offset.
        const auto checksummed = UnitRow(ExampleImage(c.format).string(), 3);
        const auto broken = UnitRow(ExampleImage(c.format).string(), 9);
        const std::int64_t unitData = checksummed["data_position"];
        bytes[static_cast<std::size_t>(unitData + c.fixedHeader + 1)] ^= 0x01;  // a data byte of unit 3
        const std::int64_t header = broken["position"];
        // Zeroing both bytes gives an Offset of 0 in either byte order, so the four formats can
        // share these lines.
        bytes[static_cast<std::size_t>(header + c.offsetField)] = 0;  // unit 9's Offset: 0
        bytes[static_cast<std::size_t>(header + c.offsetField + 1)] = 0;
        WriteBytes(damaged, bytes);

        const auto doc = RunJson({"verify", "--json", damaged, "--format", c.format}, 1);
        EXPECT_FALSE(doc["passed"]);
        // The finding points at the stored Checksum field, not at the changed byte, which a
        // checksum cannot locate. In v2le the field is at unitData + 6 while the flipped byte is
        // at unitData + 8 + 1 = unitData + 9.
        EXPECT_TRUE(HasFinding(doc, "error", "checksum", unitData + c.checksumField)) << doc.dump(1);
        EXPECT_TRUE(HasFinding(doc, "error", "unit-header", header)) << doc.dump(1);
        // The one zeroed Offset gives two findings at the same header: the header fails its own
        // checks, and looking the unit up fails too.
        EXPECT_TRUE(HasFinding(doc, "error", "look-up", header)) << doc.dump(1);

        // The text report names them too, one line each, offset first after the severity.
        const auto text = RunTool({"verify", damaged});
        EXPECT_EQ(text.code, 1);
        char expected[64];
        // The severity is padded to a column of 8 and the offset to 8 hex digits, so the spaces
        // are part of what is compared. The cast makes the argument fit %llX on systems where
        // std::int64_t is a long.
        std::snprintf(expected, sizeof expected, "error   0x%08llX  checksum", static_cast<unsigned long long>(unitData + c.checksumField));
        EXPECT_NE(text.out.find(expected), std::string::npos) << text.out;
        EXPECT_NE(text.out.find("fails the location checks: its Offset is 0"), std::string::npos) << text.out;
    }
}

TEST(Verify, WarningsFailOnlyWhenStrict) {
    // Fill block 0 with an unknown-status header: a warning, nothing worse.
    TempFolder temp;
    auto bytes = ReadBytes(ExampleImage("v2le"));
    const auto rows = RunJson({"list", "--json", ExampleImage("v2le").string()}, 0)["units"];
    // Ends up just behind the last unit header of block 0, where the header list has its first
    // empty slot: each row of the block overwrites the value, so the last one listed counts. The 8
    // is the size of a v2 unit header.
    std::int64_t end = 0;
    for (const auto& r : rows)
        if (r["block"] == 0) end = r["position"].get<std::int64_t>() + 8;
    // The whole slot is written, so it stops being empty and is read as one more header of the
    // list.
    for (int i = 0; i < 8; ++i) bytes[static_cast<std::size_t>(end + i)] = 0x00;  // status 0x00: unknown
    WriteBytes(temp / "image", bytes);

    // The same image passes without --strict and fails with it, so the changed result comes from
    // the flag alone and not from an error that was there all along.
    auto doc = RunJson({"verify", "--json", (temp / "image").string()}, 0);
    EXPECT_EQ(doc["errors"], 0);
    EXPECT_TRUE(HasFinding(doc, "warning", "unit-header", end)) << doc.dump(1);
    doc = RunJson({"verify", "--json", "--strict", (temp / "image").string()}, 1);
    EXPECT_FALSE(doc["passed"]);
}

// Writes two bytes into places that should still read 0xFF and expects them to be summed up in one
// warning that gives their number and the first position, not in one finding per byte.
TEST(Verify, BytesThatAreNotErasedWhereTheFormatKeepsFlashErasedAreAWarning) {
    for (const auto& format : {"v2le", "v5be"}) {
        const auto example = ExampleImage(format).string();
        const auto rows = RunJson({"list", "--json", example}, 0)["units"];
        // Headers of neighbouring slots lie one header size apart, so the first two rows give the
        // size for v2 and v5 alike. This needs units 0 and 1 to be in adjacent slots of one block.
        const std::int64_t headerSize = rows[1]["position"].get<std::int64_t>() - rows[0]["position"].get<std::int64_t>();
        std::int64_t listEnd = 0;  // of block 0
        for (const auto& r : rows)
            if (r["block"] == 0) listEnd = r["position"].get<std::int64_t>() + headerSize;
        // The offsets are chosen so that both bytes stay within one region. The free block is the
        // fourth, from 3 * 65536 to 4 * 65536; in its last case the writes fall on 4 * 65536 - 10
        // and 4 * 65536 - 1, the final byte of the block, inside the 16 bytes where a block in use
        // has its header.
        const struct {
            const char* where;
            std::int64_t first;  // two bytes are written: at first and at first + 9
            const char* message;
        } cases[] = {
            {"the slot after the last header", listEnd, "between its header list and its data"},
            {"the gap", listEnd + 3 * headerSize + 5, "between its header list and its data"},
            {"the free block", 3 * 65536 + 0x100, "of the free block"},
            {"the free block's header", 4 * 65536 - 10, "of the free block"},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(format) + ": " + c.where);
            TempFolder temp;
            auto bytes = ReadBytes(example);
            bytes[static_cast<std::size_t>(c.first)] = 0x00;
            // 0xFE differs from an erased byte in a single bit, so this byte shows that one
            // cleared bit is enough to be counted.
            bytes[static_cast<std::size_t>(c.first + 9)] = 0xFE;
            WriteBytes(temp / "image", bytes);
            const auto doc = RunJson({"verify", "--json", (temp / "image").string()}, 0);
            // Exactly one finding means that the two bytes are reported together, and that a
            // written slot behind the last header is not also taken for a faulty unit header.
            ASSERT_EQ(doc["findings"].size(), 1u) << doc.dump(1);
            const auto& f = doc["findings"][0];
            EXPECT_EQ(f["severity"], "warning");
            EXPECT_EQ(f["check"], "erased");
            EXPECT_EQ(f["offset"], c.first);
            const std::string message = f["message"];
            EXPECT_NE(message.find(": 2 of the "), std::string::npos) << message;
            EXPECT_NE(message.find(c.message), std::string::npos) << message;
            EXPECT_NE(message.find("the first at " + Hex8(c.first)), std::string::npos) << message;
            RunJson({"verify", "--json", "--strict", (temp / "image").string()}, 1);
        }
    }
}

// Losing the map is told apart from having no codeplug: as long as other type 0 units are there, a
// missing map is an error, whereas an image without any element 0 of type 0 gets a notice.
TEST(Verify, AMapWithoutAValidUnitHeaderIsAnErrorWhileCodeplugUnitsRemain) {
    const struct {
        std::string format;
        std::int64_t status;  // offset of Status in a unit header
        std::int64_t width;
    } cases[] = {
        {"v2le", Kestrom::FDI_TYPE_V2::UnitHeaderFields::Status::offset, 1},
        {"v5be", Kestrom::FDI_TYPE_V5::UnitHeaderFields::Status::offset, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        TempFolder temp;
        const auto image = (temp / "image").string();
        auto bytes = ReadBytes(ExampleImage(c.format));
        const std::int64_t header = UnitRow(ExampleImage(c.format).string(), 0)["position"];
        // Status is one byte wide in v2 and two in v5, and all of it is overwritten so that no
        // part of the old valid status remains.
        for (std::int64_t i = 0; i < c.width; ++i) bytes[static_cast<std::size_t>(header + c.status + i)] = 0x00;
        WriteBytes(image, bytes);

        const auto doc = RunJson({"verify", "--json", image}, 1);
        EXPECT_TRUE(HasFinding(doc, "error", "codeplug-map", header)) << doc.dump(1);
        // unpack refuses it as damage, naming the map, not as an unreadable image.
        const auto unpack = RunTool({"unpack", image, "-o", (temp / "out").string()});
        EXPECT_EQ(unpack.code, 1) << unpack.err;
        EXPECT_NE(unpack.err.find(Hex8(header) + " codeplug-map: the codeplug map (element 0) has no valid unit header, "
                                                 "but 23 codeplug units of type 0 remain"),
                  std::string::npos)
            << unpack.err;
    }
}

// Each fault of the codeplug's map and units in a little-endian example (23
// units; the map's records follow its list of sizes, RT first, CT last of 12),
// found with its offset and values; the bytes written are those of the
// example's format.
template <class CP>
void ExpectEachCodeplugFaultNamed(const std::string& format) {
    using T = typename CP::FDI;
    using MapFields = typename CP::CodeplugMapFields;
    using Fixed = typename CP::FixedUnitHeaderFields;
    using HeaderFields = typename T::UnitHeaderFields;
    // The layout constants come from the format's own field types, so one table of cases serves
    // both versions although their records and headers differ in size.
    constexpr std::int64_t E = Kestrom::kMapRecordSize<CP>;
    constexpr std::int64_t kUnit1Id = MapFields::Unit1Id::offset, kIndexOfUnit = Fixed::IndexOfUnit::offset;
    constexpr std::int64_t kNumOfUnits = MapFields::NumOfUnits::offset;
    constexpr std::int64_t kFixedNumOfUnits = Fixed::NumOfUnits::offset;
    constexpr std::int64_t kHeader = sizeof(typename T::UNIT_HEADER);
    constexpr std::int64_t kTypeAttr = HeaderFields::TypeAttr::offset, kStatus = HeaderFields::Status::offset;
    const auto example = ExampleImage(format).string();
    const std::int64_t mapHeader = UnitRow(example, 0)["position"];
    const std::int64_t map = UnitRow(example, 0)["data_position"];
    const std::int64_t mapBytes = UnitRow(example, 0)["bytes"];
    const std::int64_t unit3 = UnitRow(example, 3)["data_position"];
    const std::int64_t header2 = UnitRow(example, 2)["position"], unit2 = UnitRow(example, 2)["data_position"];
    const std::int64_t header3 = UnitRow(example, 3)["position"];
    // The records start behind 4 bytes and the two-byte sizes of 23 units: 4 + 2 * 23 = 50, the
    // map byte that the RT message below names.
    const std::int64_t records = map + 4 + 2 * 23;
    // Counts from 0 while the messages count from 1: record(1) is what verify calls map record 2,
    // block GP.
    const auto record = [&](int r) { return records + r * E; };
    std::int64_t listEnd = 0;  // the first empty slot of block 0
    const auto list = RunJson({"list", "--json", example}, 0);
    for (const auto& row : list["units"])
        if (row["block"] == 0) listEnd = row["position"].get<std::int64_t>() + kHeader;

    using Bytes = std::vector<std::pair<std::int64_t, std::uint8_t>>;
    // A status (little-endian) written over the header at `header`.
    const auto status = [&](std::int64_t header, std::uint64_t value) {
        Bytes bytes;
        // The loop runs over the width of the version's Status field, lowest byte first. A write
        // that left out a byte would leave part of the old status in place.
        for (std::int64_t i = 0; i < static_cast<std::int64_t>(sizeof(typename HeaderFields::Status::type)); ++i)
            bytes.push_back({header + kStatus + i, static_cast<std::uint8_t>(value >> (8 * i))});
        return bytes;
    };
    // Unit 2 turned into a multi-instance record of three 4-byte instances,
    // the first valid: 4-byte instances are shorter than a fixed unit header.
    Bytes multiInstance{{header2 + kTypeAttr, T::UNIT_ATTR_MULTI_INSTANCE}, {unit2, 4}, {unit2 + 1, 0}, {unit2 + 2, 3},
                        {unit2 + 3, 0}};
    // The bytes already set give the instance size 4 and the count 3, each little-endian in two
    // bytes; the statuses follow from unit2 + 4. When two statuses share a byte, three of them
    // take two bytes and the spare low nibble is filled with MI_EMPTY.
    if constexpr (T::StatusAreaSize(2) == 1) {  // two statuses a byte, the first in the high nibble
        multiInstance.push_back({unit2 + 4, static_cast<std::uint8_t>(T::MI_VALID << 4 | T::MI_EMPTY)});
        multiInstance.push_back({unit2 + 5, static_cast<std::uint8_t>(T::MI_EMPTY << 4 | T::MI_EMPTY)});
    } else {
        // Here each status has a byte of its own, so the three take unit2 + 4 to unit2 + 6.
        std::int64_t at = unit2 + 4;
        for (const int mi : {T::MI_VALID, T::MI_EMPTY, T::MI_EMPTY}) multiInstance.push_back({at++, static_cast<std::uint8_t>(mi)});
    }

    // An empty list of bytes marks the one case that cannot be written as fixed values; the loop
    // below then copies a header instead.
    struct Case {
        const char* name;
        Bytes bytes;  // written over the example
        std::int64_t offset;
        const char* check;
        std::string message;
    };
    // Several cases write a second field to single out one fault. Giving RT 2 units while GP gets
    // 0 keeps the total, so TX still starts at unit 3. IndexOfUnit 2 with NumOfUnits 2 is sound in
    // itself, so just the comparison with the map finds it. In the last case the map's size for
    // unit 3 gets the high byte 0x04 and reads 4 * 256 + 4 = 1028, more than the unit holds.
    const Case cases[] = {
        {"a record that does not start where the one before it ends",
         {{record(1) + kUnit1Id, 3}}, record(1), "codeplug-map",
         "map record 2 (block GP) starts at unit 3, not 2 right after the record before it"},
        {"a record naming unit 0", {{record(1) + kUnit1Id, 0}}, record(1), "codeplug-map",
         "map record 2 (block GP) names units 0 to 0 of the map's 23"},
        {"a record naming no units, the one before it one more", {{record(0) + kNumOfUnits, 2}, {record(1) + kNumOfUnits, 0}},
         record(1), "codeplug-map",
         "map record 2 (block GP) names no units"},
        {"the last record naming units past the map's", {{record(11) + kUnit1Id, 24}}, record(11), "codeplug-map",
         "map record 12 (block CT) names units 24 to 31 of the map's 23"},
        {"an RT record whose first unit puts the records before the map",
         {{record(0) + kUnit1Id, 9}}, map, "codeplug-map",
         "the codeplug map's RT record (map byte 50) starts at unit 9, which puts the records of the blocks before it "
         "ahead of the map's start: the read-out is empty"},
        {"no RT record, and an R as the map's last byte",
         {{record(0) + 1, 'X'}, {map + mapBytes - 1, 'R'}}, map, "codeplug-map",
         "the codeplug map cannot be parsed: codeplugMapBuffer: an id pair at its last byte reaches past its end"},
        {"a second unit of the map", {}, mapHeader, "codeplug-map", "the codeplug map (element 0) cannot be read"},
        {"an IndexOfUnit of 0", {{unit3 + kIndexOfUnit, 0}}, unit3 + kIndexOfUnit,
         "fixed-header", "codeplug unit 3 (block TX): IndexOfUnit 0 of NumOfUnits 1"},
        {"an IndexOfUnit past NumOfUnits", {{unit3 + kIndexOfUnit, 2}}, unit3 + kIndexOfUnit,
         "fixed-header", "codeplug unit 3 (block TX): IndexOfUnit 2 of NumOfUnits 1"},
        {"a fixed header of a unit of another place in its block", {{unit3 + kIndexOfUnit, 2}, {unit3 + kFixedNumOfUnits, 2}},
         unit3 + kIndexOfUnit, "fixed-header",
         "codeplug unit 3 (block TX): its fixed unit header makes it unit 2 of 2, map record 3 (block TX) unit 1 of 1"},
        {"a unit whose only unit header is invalid", status(header3, T::UNIT_STATUS_INVALID), map,
         "codeplug-unit", "codeplug unit 3 (block TX), listed by the map, cannot be read"},
        {"a unit turned into a multi-instance record of 4-byte instances", multiInstance,
         unit2, "fixed-header", "codeplug unit 2 (block GP) is shorter than its fixed unit header"},
        {"a unit shorter than the map lists", {{map + 2 * 3 + 1, 0x04}}, unit3, "codeplug-unit",
         "codeplug unit 3 (block TX) holds fewer than the 1028 data bytes the map lists"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a fresh copy of the example, so the faults of one case cannot show
        // up in the next.
        auto bytes = ReadBytes(example);
        for (const auto& [at, value] : c.bytes) bytes[static_cast<std::size_t>(at)] = value;
        // Two valid headers then claim the same unit of element 0, which is why the map counts as
        // unreadable although its data is untouched.
        if (c.bytes.empty())  // a copy of the map's unit header in the first empty slot
            std::copy_n(bytes.begin() + mapHeader, kHeader, bytes.begin() + listEnd);
        TempFolder temp;
        WriteBytes(temp / "image", bytes);
        const auto doc = RunJson({"verify", "--json", (temp / "image").string(), "--format", format}, 1);
        bool found = false;
        // The finding is searched for, not expected alone, because one changed byte may set off
        // further findings. The message is compared as a part, so a case can leave out the rest of
        // the text.
        for (const auto& f : doc["findings"])
            found = found || (f["check"] == c.check && f["offset"] == c.offset && f["severity"] == "error" &&
                              f["message"].get<std::string>().find(c.message) != std::string::npos);
        EXPECT_TRUE(found) << doc.dump(1);
    }
}

TEST(Verify, NamesEachFaultOfTheCodeplugMapAndUnitsWithItsValues) {
    {
        // The braces end this trace before the v5le run begins, so a failure there is not labelled
        // with both formats.
        SCOPED_TRACE("v2le");
        ExpectEachCodeplugFaultNamed<Kestrom::CP_FORMAT_TYPE_V2>("v2le");
    }
    SCOPED_TRACE("v5le");
    ExpectEachCodeplugFaultNamed<Kestrom::CP_FORMAT_TYPE_V5>("v5le");
}

// A record that joins two blocks of one id reads back as one block: verify
// --strict fails on it, naming both blocks.
TEST(Verify, ARecordJoiningTwoBlocksOfOneIdIsAWarningNamingBoth) {
    TempFolder temp;
    WriteBytes(temp / "image", fdipack_test::JoinedCodeplugImage()->FDIRawStream());
    const auto doc = RunJson({"verify", "--json", "--strict", (temp / "image").string()}, 1);
    EXPECT_FALSE(doc["passed"]);
    // With no errors and exactly one warning, the failed run can be put down to --strict.
    EXPECT_EQ(doc["errors"], 0) << doc.dump(1);
    ASSERT_EQ(doc["warnings"], 1) << doc.dump(1);
    bool found = false;
    // The message is compared as a whole, so its numbers are fixed too: the record's four units
    // are the single unit 4 of one block and units 5 to 7 of the other.
    for (const auto& f : doc["findings"])
        found = found || (f["severity"] == "warning" && f["check"] == "codeplug-map" &&
                          f["message"] == "map record 4 (block AB) joins 2 blocks of one id stored next to each other, "
                                          "the blocks of units 4 to 4 and 5 to 7: the read-out gives them as one block "
                                          "of 2010 bytes");
    EXPECT_TRUE(found) << doc.dump(1);
}

TEST(Verify, AnImageWithoutACodeplugIsANotice) {
    TempFolder temp;
    fdipack_test::ImageBuilder<Kestrom::FDI_TYPE_V5> image(3, 65536, Kestrom::ByteOrder::BigEndian);
    // The element number alone does not make a codeplug map: element 0 counts as one just when its
    // type is 0 as well.
    image.BlocksInUse(2).Header(0, 0, {.id = 0, .offset = 1, .type = 3});  // element 0, but not of type 0
    WriteBytes(temp / "image", image.bytes());
    // The run passes even under --strict, which turns warnings into failures but not notices: an
    // image without a codeplug is a valid image.
    const auto doc = RunJson({"verify", "--json", "--strict", (temp / "image").string(), "--format", "v5be"}, 0);
    ASSERT_EQ(doc["findings"].size(), 1u) << doc.dump(1);
    EXPECT_EQ(doc["findings"][0]["severity"], "notice");
    EXPECT_EQ(doc["findings"][0]["check"], "codeplug");
    EXPECT_EQ(doc["findings"][0]["message"], "the image holds no codeplug (no element 0 of type 0)");
}

}  // namespace
}  // namespace fdipack_cli_test
