// verify: every finding with its severity and offset; exit 1 on errors.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cli_support.h"

namespace fdipack_cli_test {
namespace {

using nlohmann::json;

json RunJson(const std::vector<std::string>& args, int expectedCode) {
    const auto result = RunTool(args);
    EXPECT_EQ(result.code, expectedCode) << result.out << result.err;
    return json::parse(result.out);
}

// The list row of the valid unit header of element `id`.
json UnitRow(const std::string& image, int id) {
    const auto doc = RunJson({"list", "--json", image, "--id", std::to_string(id)}, 0);
    EXPECT_EQ(doc["units"].size(), 1u);
    return doc["units"][0];
}

bool HasFinding(const json& doc, const std::string& severity, const std::string& check, std::int64_t offset) {
    for (const auto& f : doc["findings"])
        if (f["severity"] == severity && f["check"] == check && f["offset"] == offset) return true;
    return false;
}

TEST(Verify, TheExamplesPass) {
    for (const auto& format : kFormats) {
        const auto result = RunTool({"verify", "--strict", ExampleImage(format).string()});
        EXPECT_EQ(result.code, 0) << format << ": " << result.out;
        EXPECT_NE(result.out.find("0 errors, 0 warnings: passed"), std::string::npos) << result.out;
    }
}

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
        const auto checksummed = UnitRow(ExampleImage(c.format).string(), 3);
        const auto broken = UnitRow(ExampleImage(c.format).string(), 9);
        const std::int64_t unitData = checksummed["data_position"];
        bytes[static_cast<std::size_t>(unitData + c.fixedHeader + 1)] ^= 0x01;  // a data byte of unit 3
        const std::int64_t header = broken["position"];
        bytes[static_cast<std::size_t>(header + c.offsetField)] = 0;  // unit 9's Offset: 0
        bytes[static_cast<std::size_t>(header + c.offsetField + 1)] = 0;
        WriteBytes(damaged, bytes);

        const auto doc = RunJson({"verify", "--json", damaged, "--format", c.format}, 1);
        EXPECT_FALSE(doc["passed"]);
        EXPECT_TRUE(HasFinding(doc, "error", "checksum", unitData + c.checksumField)) << doc.dump(1);
        EXPECT_TRUE(HasFinding(doc, "error", "unit-header", header)) << doc.dump(1);
        EXPECT_TRUE(HasFinding(doc, "error", "look-up", header)) << doc.dump(1);

        // The text report names them too, one line each, offset first after the severity.
        const auto text = RunTool({"verify", damaged});
        EXPECT_EQ(text.code, 1);
        char expected[64];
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
    std::int64_t end = 0;
    for (const auto& r : rows)
        if (r["block"] == 0) end = r["position"].get<std::int64_t>() + 8;
    for (int i = 0; i < 8; ++i) bytes[static_cast<std::size_t>(end + i)] = 0x00;  // status 0x00: unknown
    WriteBytes(temp / "image", bytes);

    auto doc = RunJson({"verify", "--json", (temp / "image").string()}, 0);
    EXPECT_EQ(doc["errors"], 0);
    EXPECT_TRUE(HasFinding(doc, "warning", "unit-header", end)) << doc.dump(1);
    doc = RunJson({"verify", "--json", "--strict", (temp / "image").string()}, 1);
    EXPECT_FALSE(doc["passed"]);
}

}  // namespace
}  // namespace fdipack_cli_test
