// unpack --salvage writes whatever of a damaged codeplug can be recovered, lost
// bytes as 0xFF, records the losses in the manifest's damage list and exits 1
// when anything is lost; verify lists what the salvage would recover.
#include <filesystem>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cli_support.h"
#include "format/fdi_traits.h"
#include "support/image_builder.h"

namespace fdipack_cli_test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The example image of `format` with a data byte flipped in codeplug unit 2
// (GP, the whole block) and in unit 13 (the second of CH's four units).
std::string DamagedExample(const std::string& format, const TempFolder& temp) {
    // Both unit positions are looked up in the sound example, so a flip cannot disturb the search
    // for the next unit. The result goes to a file in temp and the example stays as it was.
    const auto example = ExampleImage(format).string();
    auto bytes = ReadBytes(example);
    // A unit's data begins with its fixed unit header, 8 bytes long in the v2 formats and 12 in
    // the v5 ones; the byte to damage is counted from behind it.
    const std::int64_t fixedHeader = format.starts_with("v2") ? 8 : 12;
    for (const int unit : {2, 13}) {
        const std::int64_t data = UnitRow(example, unit)["data_position"];
        // Index 5 behind the fixed header is data_position + 13 in v2 and + 17 in v5. The unit
        // header, the fixed header and its stored checksum stay whole, so the unit is still found
        // and just its checksum fails. An XOR changes the byte whatever it held before.
        bytes[static_cast<std::size_t>(data + fixedHeader + 5)] ^= 0x10;
    }
    const auto image = (temp / "damaged.img").string();
    WriteBytes(image, bytes);
    return image;
}

// Follows one damaged image through the text report, the files, the manifest and a later pack. The
// 12 blocks split into 10 intact, GP lost with its single unit, and CH partial with one of its
// four units gone.
TEST(Salvage, UnpackWritesWhatIsLeftAndRecordsWhatIsLost) {
    for (const auto& format : {std::string("v2le"), std::string("v5be")}) {
        SCOPED_TRACE(format);
        TempFolder temp;
        const auto image = DamagedExample(format, temp);
        const auto out = temp / "out";
        const auto unpack = RunTool({"unpack", image, "-o", out.string(), "--salvage"});
        // Exit code 1 reports the loss, not a failed run: the checks below need the folder to have
        // been written.
        EXPECT_EQ(unpack.code, 1) << unpack.err;
        EXPECT_NE(unpack.out.find(": 10 intact, 1 partial, 1 lost\n"), std::string::npos) << unpack.out;
        // CH's first unit holds bytes 0 to 856 of the block and its second, unit 13, bytes 856 to
        // 1712 with the end excluded, so 1712 - 856 = 856 B are lost.
        EXPECT_NE(unpack.out.find("  CH     partial  3.1 KiB  856 B  bytes 856 to 1712: codeplug unit 13: its checksum differs"),
                  std::string::npos)
            << unpack.out;

        const auto example = kExamples / "codeplug";
        EXPECT_EQ(ReadBytes(out / "GP.bin"), std::vector<std::uint8_t>(128, 0xFF));
        auto ch = ReadBytes(example / "CH.bin");
        // The expected CH is the example's with exactly the lost range blanked: the bytes on both
        // sides must come through unchanged and the file must keep its length.
        std::fill(ch.begin() + 856, ch.begin() + 1712, 0xFF);
        EXPECT_EQ(ReadBytes(out / "CH.bin"), ch);
        EXPECT_EQ(ReadBytes(out / "CT.bin"), ReadBytes(example / "CT.bin"));

        const auto manifest = json::parse(ReadBytes(out / "codeplug.json"));
        // The damage list can also hold records of other checks, so the salvage ones are picked
        // out first, in manifest order.
        json salvaged = json::array();
        for (const auto& record : manifest["damage"])
            if (record["check"] == "salvage") salvaged.push_back(record);
        ASSERT_EQ(salvaged.size(), 2u) << manifest["damage"].dump(1);
        EXPECT_EQ(salvaged[0]["file"], "GP.bin");
        EXPECT_EQ(salvaged[0]["salvage"]["status"], "lost");
        EXPECT_EQ(salvaged[1]["file"], "CH.bin");
        EXPECT_EQ(salvaged[1]["salvage"]["status"], "partial");
        EXPECT_EQ(salvaged[1]["salvage"]["lost"][0][0], 856);
        EXPECT_EQ(salvaged[1]["salvage"]["lost"][0][1], 1712);

        const auto packed = (temp / "packed.img").string();
        // Filler bytes must not end up in an image unnoticed: pack stops with exit code 2 and
        // writes nothing until --accept-damage is given for the same folder.
        auto pack = RunTool({"pack", out.string(), "-o", packed});
        EXPECT_EQ(pack.code, 2) << pack.err;
        EXPECT_FALSE(fs::exists(packed));
        pack = RunTool({"pack", out.string(), "-o", packed, "--accept-damage"});
        EXPECT_EQ(pack.code, 0) << pack.err;
    }
}

// A codeplug the library cannot read out is not unpacked even with
// --ignore-damage; the refusal points at what can still recover it.
TEST(Salvage, AnUnreadableCodeplugPointsAtTheSalvage) {
    TempFolder temp;
    const auto example = ExampleImage("v2le").string();
    auto bytes = ReadBytes(example);
    // Byte 6 of a v2 unit header is its status, right behind the Offset in bytes 4 and 5. The map
    // still lists unit 3, but no valid header leads to its data any more.
    const std::int64_t header = UnitRow(example, 3)["position"];
    bytes[static_cast<std::size_t>(header + 6)] = Kestrom::FDI_TYPE_V2::UNIT_STATUS_INVALID;  // its only unit header
    const auto image = (temp / "unreadable.img").string();
    WriteBytes(image, bytes);
    // A refusal leaves no folder behind, so both runs and the salvage after the loop can use the
    // same output path.
    for (const auto& flags : std::vector<std::vector<std::string>>{{}, {"--ignore-damage"}}) {
        std::vector<std::string> args{"unpack", image, "-o", (temp / "out").string()};
        args.insert(args.end(), flags.begin(), flags.end());
        const auto result = RunTool(args);
        EXPECT_NE(result.code, 0);
        EXPECT_NE(result.err.find("cannot be read"), std::string::npos) << result.err;
        EXPECT_NE(result.err.find("; unpack --salvage writes what can be recovered\n"), std::string::npos) << result.err;
        EXPECT_FALSE(fs::exists(temp / "out"));
    }
    EXPECT_EQ(RunTool({"unpack", image, "-o", (temp / "out").string(), "--salvage"}).code, 1);
}

TEST(Salvage, AnUndamagedCodeplugUnpacksAsWithoutTheFlag) {
    TempFolder temp;
    const auto unpack = RunTool({"unpack", ExampleImage("v2be").string(), "-o", (temp / "out").string(), "--salvage"});
    EXPECT_EQ(unpack.code, 0) << unpack.err;
    EXPECT_NE(unpack.out.find(": 12 intact, 0 partial, 0 lost\n"), std::string::npos) << unpack.out;
    const auto manifest = json::parse(ReadBytes(temp / "out" / "codeplug.json"));
    // Without losses the key is absent, not an empty list.
    EXPECT_FALSE(manifest.contains("damage"));
    for (const auto& block : manifest["blocks"])
        EXPECT_EQ(ReadBytes(temp / "out" / block["file"].get<std::string>()),
                  ReadBytes(kExamples / "codeplug" / block["file"].get<std::string>()));
    // The two flags exclude each other: even on a sound image the pair ends with exit code 2.
    EXPECT_EQ(RunTool({"unpack", ExampleImage("v2be").string(), "-o", (temp / "x").string(), "--salvage",
                       "--ignore-damage"})
                  .code,
              2);
}

TEST(Salvage, VerifyListsWhatTheSalvageWouldRecover) {
    TempFolder temp;
    const auto image = DamagedExample("v5le", temp);
    const auto verify = RunTool({"verify", image});
    EXPECT_EQ(verify.code, 1);
    EXPECT_NE(verify.out.find("salvage (unpack --salvage) would recover: 10 intact, 1 partial, 1 lost\n"),
              std::string::npos)
        << verify.out;
    const auto doc = RunJson({"verify", "--json", image}, 1);
    // Comparing whole objects also catches a missing or an extra count, while the order of the
    // keys does not matter.
    EXPECT_EQ(doc["salvage"]["counts"], json::parse(R"({"intact": 10, "partial": 1, "lost": 1})"));
    EXPECT_EQ(doc["salvage"]["blocks"][1]["id"], "GP");
    EXPECT_EQ(doc["salvage"]["blocks"][1]["status"], "lost");

    EXPECT_FALSE(RunJson({"verify", "--json", ExampleImage("v5le").string()}, 0).contains("salvage"));
}

TEST(Salvage, UnpackUnderJsonGivesTheReportWithEachBlocksFile) {
    TempFolder temp;
    const auto image = DamagedExample("v2le", temp);
    const auto doc = RunJson({"unpack", image, "-o", (temp / "out").string(), "--salvage", "--json"}, 1);
    EXPECT_EQ(doc["salvage"]["counts"], json::parse(R"({"intact": 10, "partial": 1, "lost": 1})"));
    // Intact blocks are listed too, and the size is asserted first because the lines below index
    // into the list.
    ASSERT_EQ(doc["salvage"]["blocks"].size(), 12u);
    EXPECT_EQ(doc["salvage"]["blocks"][0]["file"], "RT.bin");
    EXPECT_EQ(doc["salvage"]["blocks"][1]["file"], "GP.bin");
    EXPECT_EQ(doc["salvage"]["blocks"][1]["status"], "lost");
    std::vector<std::string> salvaged;
    for (const auto& record : doc["damage"])
        if (record["check"] == "salvage") salvaged.push_back(record["file"]);
    EXPECT_EQ(salvaged, (std::vector<std::string>{"GP.bin", "CH.bin"}));
}

TEST(Salvage, AnImageWithoutACodeplugHasNothingToSalvage) {
    // The one unit is of type 3, while codeplug units are of type 0, so the image gives the
    // salvage no block to start from.
    fdipack_test::ImageBuilder<Kestrom::FDI_TYPE_V2> image(3, 65536, Kestrom::ByteOrder::LittleEndian);
    image.BlocksInUse(2).Header(0, 0, {.id = 0x10, .offset = 1, .type = 3});
    TempFolder temp;
    WriteBytes(temp / "image", image.bytes());
    const auto unpack = RunTool({"unpack", (temp / "image").string(), "-o", (temp / "out").string(), "--salvage",
                                 "--format", "v2le"});
    EXPECT_EQ(unpack.code, 1) << unpack.err;
    EXPECT_NE(unpack.err.find("no block of a codeplug can be salvaged"), std::string::npos) << unpack.err;
    // A salvage with losses also exits with 1 but writes its folder; with nothing to recover, no
    // folder may appear.
    EXPECT_FALSE(fs::exists(temp / "out"));
}

}  // namespace
}  // namespace fdipack_cli_test
