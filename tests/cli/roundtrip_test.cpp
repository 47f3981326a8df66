// unpack and pack: an unedited unpack of an image that pack made packs back to
// the same bytes, in every format and whatever codeplug size placed the units.
#include <algorithm>
#include <filesystem>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cli_support.h"
#include "support/joined_codeplug.h"

namespace fdipack_cli_test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

TEST(RoundTrip, UnpackThenPackRebuildsEveryExampleImageByteForByte) {
    for (const auto& format : kFormats) {
        TempFolder temp;
        const auto folder = (temp / "unpacked").string();
        const auto rebuilt = (temp / "rebuilt.img").string();
        auto result = RunTool({"unpack", ExampleImage(format).string(), "-o", folder});
        ASSERT_EQ(result.code, 0) << format << ": " << result.err;
        result = RunTool({"pack", folder, "-o", rebuilt});
        ASSERT_EQ(result.code, 0) << format << ": " << result.err;
        EXPECT_TRUE(result.err.empty()) << "an unedited folder gives no notice: " << result.err;
        EXPECT_EQ(ReadBytes(rebuilt), ReadBytes(ExampleImage(format))) << format;
    }
}

TEST(RoundTrip, UnpackWritesTheBlocksAndTheManifestOfTheExample) {
    TempFolder temp;
    ASSERT_EQ(RunTool({"unpack", ExampleImage("v2le").string(), "-o", (temp / "out").string()}).code, 0);
    for (const auto& entry : fs::directory_iterator(kExamples / "codeplug"))
        EXPECT_EQ(ReadBytes(temp / "out" / entry.path().filename().string()), ReadBytes(entry.path()))
            << entry.path().filename();
}

// Ids that differ only in case get files that differ in more than case, on
// every system, so that the folder is the same wherever it was unpacked and
// unpacks where names ignore case.
TEST(RoundTrip, BlocksWhoseIdsDifferInCaseGetFilesOfTheirOwn) {
    TempFolder temp;
    const auto source = temp / "source";
    fs::create_directory(source);
    const std::vector<std::pair<std::string, std::string>> blocks{{"RT", "rt"}, {"ab", "lower"}, {"AB", "upper"},
                                                                  {"Ab", "mixed"}};
    std::string entries;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        WriteBytes(source / blocks[i].second, std::vector<std::uint8_t>(700 * (i + 1), static_cast<std::uint8_t>(i + 1)));
        entries += std::string(i ? ", " : "") + R"({"id": ")" + blocks[i].first + R"(", "file": ")" + blocks[i].second + R"("})";
    }
    const std::string manifest = R"({"schema_version": 1, "format": "v5le", "geometry": {"block_size": 65536, )"
                                 R"("blocks": 4, "granularity": 32}, "blocks": [)" + entries + "]}";
    WriteBytes(source / "codeplug.json", std::vector<std::uint8_t>(manifest.begin(), manifest.end()));
    auto result = RunTool({"pack", source.string(), "-o", (temp / "radio.img").string()});
    ASSERT_EQ(result.code, 0) << result.err;

    result = RunTool({"unpack", (temp / "radio.img").string(), "-o", (temp / "cp").string()});
    ASSERT_EQ(result.code, 0) << result.err;
    const auto doc = json::parse(ReadBytes(temp / "cp/codeplug.json"));
    std::vector<std::string> files;
    for (const auto& block : doc["blocks"]) files.push_back(block["file"]);
    EXPECT_EQ(files, (std::vector<std::string>{"RT.bin", "ab.bin", "AB-2.bin", "Ab-3.bin"}));
    EXPECT_EQ(ReadBytes(temp / "cp/AB-2.bin"), ReadBytes(source / "upper"));
    result = RunTool({"pack", (temp / "cp").string(), "-o", (temp / "again.img").string()});
    ASSERT_EQ(result.code, 0) << result.err;
    EXPECT_EQ(ReadBytes(temp / "again.img"), ReadBytes(temp / "radio.img"));
}

TEST(RoundTrip, TheInferredCodeplugSizeReproducesThePlacementOfUnits) {
    // Codeplug sizes that spread the example's units differently over the three
    // blocks that take them: all in one block, a few per block, one per block.
    for (const char* size : {"150000", "30000", "3000", "0"}) {
        TempFolder temp;
        const auto packed = (temp / "packed.img").string();
        ASSERT_EQ(RunTool({"pack", (kExamples / "codeplug").string(), "-o", packed, "--codeplug-size", size}).code, 0)
            << size;
        ASSERT_EQ(RunTool({"unpack", packed, "-o", (temp / "folder").string()}).code, 0) << size;
        ASSERT_EQ(RunTool({"pack", (temp / "folder").string(), "-o", (temp / "again.img").string()}).code, 0) << size;
        EXPECT_EQ(ReadBytes(temp / "again.img"), ReadBytes(packed)) << "codeplug size " << size;
    }
}

// A map record joining two blocks of one id reads back as one block, which
// pack cuts into other units: unpack does not claim the placement reproduced.
TEST(RoundTrip, AJoinedMapRecordIsNotCalledReproducible) {
    TempFolder temp;
    const auto image = temp / "joined.img";
    WriteBytes(image, fdipack_test::JoinedCodeplugImage()->FDIRawStream());
    const auto result = RunTool({"unpack", image.string(), "-o", (temp / "folder").string(), "--json"});
    ASSERT_EQ(result.code, 0) << result.err;
    const auto doc = json::parse(result.out);
    EXPECT_EQ(doc["codeplug"]["block_count"], 4);
    EXPECT_FALSE(doc["placement_reproduced"]) << result.out;
    EXPECT_NE(result.err.find("no codeplug size reproduces this image's placement of units"), std::string::npos)
        << result.err;
}

TEST(RoundTrip, AnEditedFileIsANoticeAndPacksItsNewBytes) {
    TempFolder temp;
    const auto folder = temp / "folder";
    ASSERT_EQ(RunTool({"unpack", ExampleImage("v5be").string(), "-o", folder.string()}).code, 0);
    auto channels = ReadBytes(folder / "CH.bin");
    channels[0] = 'X';
    channels.push_back(0x42);
    WriteBytes(folder / "CH.bin", channels);

    const auto result = RunTool({"pack", folder.string(), "-o", (temp / "edited.img").string()});
    ASSERT_EQ(result.code, 0) << result.err;
    EXPECT_NE(result.err.find("fdipack: notice: "), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("CH.bin was edited"), std::string::npos) << result.err;

    ASSERT_EQ(RunTool({"unpack", (temp / "edited.img").string(), "-o", (temp / "again").string()}).code, 0);
    EXPECT_EQ(ReadBytes(temp / "again" / "CH.bin"), channels);
}

// Arguments are UTF-8 on every system; the files must get the names they
// spell, not the bytes read in another encoding (Windows keeps names wide).
TEST(RoundTrip, NamesOutsideAsciiAreTheNamesOfTheFilesWritten) {
    TempFolder temp;
    const auto utf8 = [](const fs::path& path) {
        const auto text = path.u8string();
        return std::string(text.begin(), text.end());
    };
    const fs::path image = temp.Path() / u8"радио λ.img";
    const fs::path folder = temp.Path() / u8"кодплаг-ü";
    const fs::path rebuilt = temp.Path() / u8"образ-é.img";
    fs::copy_file(ExampleImage("v2le"), image);

    auto result = RunTool({"unpack", utf8(image), "-o", utf8(folder), "--json"});
    ASSERT_EQ(result.code, 0) << result.err;
    const auto doc = json::parse(result.out);
    EXPECT_EQ(doc["image"], utf8(image));
    EXPECT_EQ(doc["output"], utf8(folder));
    EXPECT_TRUE(fs::is_regular_file(folder / "codeplug.json"));

    // A notice names the edited file by the folder's name as given.
    auto channels = ReadBytes(folder / "CH.bin");
    channels[0] ^= 1;
    WriteBytes(folder / "CH.bin", channels);
    result = RunTool({"pack", utf8(folder), "-o", utf8(rebuilt)});
    ASSERT_EQ(result.code, 0) << result.err;
    EXPECT_NE(result.err.find(utf8(folder / "CH.bin") + " was edited"), std::string::npos) << result.err;
    result = RunTool({"diff", utf8(rebuilt), utf8(folder)});
    EXPECT_EQ(result.code, 0) << result.out << result.err;

    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(temp.Path())) names.push_back(utf8(entry.path().filename()));
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"кодплаг-ü", "образ-é.img", "радио λ.img"}));
}

}  // namespace
}  // namespace fdipack_cli_test
