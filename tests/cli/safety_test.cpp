// Outputs: files made from block ids and files named by a manifest stay inside
// their folder; outputs are replaced only with --force; geometries that opening
// would not detect back are refused before anything is written.
#include <filesystem>

#include <gtest/gtest.h>

#include "cli_support.h"

namespace fdipack_cli_test {
namespace {

namespace fs = std::filesystem;

void WriteText(const fs::path& path, const std::string& text) {
    WriteBytes(path, std::vector<std::uint8_t>(text.begin(), text.end()));
}

// A folder with the RT block and one more block of the given id and file name.
fs::path TwoBlockFolder(const TempFolder& temp, const std::string& id, const std::string& file) {
    // The manifest is pasted together without escaping, so id and file must not hold quotes or
    // backslashes. The second block's bytes go to other.bin whatever file says; the manifest then
    // names a file that need not exist.
    const auto folder = temp / "folder";
    fs::create_directory(folder);
    WriteBytes(folder / "RT.bin", {1, 2, 3, 4});
    WriteBytes(folder / "other.bin", {5, 6, 7, 8, 9});
    WriteText(folder / "codeplug.json", R"({"schema_version": 1, "format": "v5le",
        "geometry": {"block_size": 65536, "blocks": 4, "granularity": 32},
        "blocks": [{"id": "RT", "file": "RT.bin"}, {"id": ")" + id + R"(", "file": ")" + file + R"("}]})");
    return folder;
}

// Directory iteration has no fixed order, so the names are sorted, by byte value: upper case
// precedes lower case, which is why the expected lists put RT.bin ahead of codeplug.json.
// Subfolders are listed as well as files, with forward slashes on every platform.
std::vector<std::string> Entries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) names.push_back(fs::relative(entry.path(), folder).generic_string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(Safety, AnIdThatLooksLikeAPathGetsANumberedFileInsideTheFolder) {
    TempFolder temp;
    const auto folder = TwoBlockFolder(temp, "AB", "other.bin");
    ASSERT_EQ(RunTool({"pack", folder.string(), "-o", (temp / "image").string()}).code, 0);
    // pack writes only ids of letters: give the block the id "./" in its map
    // record and its fixed unit header, which unpack takes only as damage.
    auto bytes = ReadBytes(temp / "image");
    // Replaces the pair AB wherever it occurs in the image. Testing i + 1 < size keeps the look at
    // the next byte in range and also holds for an empty image, where size() - 1 would wrap round.
    for (std::size_t i = 0; i + 1 < bytes.size(); ++i) {
        if (bytes[i] != 'A' || bytes[i + 1] != 'B') continue;
        bytes[i] = '.';
        bytes[i + 1] = '/';
    }
    WriteBytes(temp / "image", bytes);
    const auto out = temp / "out";
    const auto result = RunTool({"unpack", (temp / "image").string(), "-o", out.string(), "--ignore-damage"});
    ASSERT_EQ(result.code, 0) << result.err;
    // The id's bytes are '.' (0x2E) and '/' (0x2F); read as a little-endian number they give
    // 0x2F2E, which names the file in place of the characters.
    EXPECT_EQ(Entries(out), (std::vector<std::string>{"RT.bin", "codeplug.json", "id-0x2F2E.bin"}));
    // The whole temporary folder is listed too, since a file written with the id as a path could
    // land outside out, where the check above would not see it.
    EXPECT_EQ(Entries(temp.Path()), (std::vector<std::string>{"folder", "folder/RT.bin", "folder/codeplug.json",
                                                              "folder/other.bin", "image", "out", "out/RT.bin",
                                                              "out/codeplug.json", "out/id-0x2F2E.bin"}));
}

TEST(Safety, AManifestNamingAFileOutsideItsFolderIsRefused) {
    // sub/RT.bin would stay inside the folder and is refused all the same, so the rule is stricter
    // than not leaving the folder.
    for (const char* hostile : {"../secret.bin", "/etc/hostname", "sub/RT.bin", ".."}) {
        TempFolder temp;
        // This file exists beside the folder, so ../secret.bin cannot be refused merely because
        // nothing is there.
        WriteBytes(temp / "secret.bin", {0xAA});
        const auto folder = TwoBlockFolder(temp, "AB", hostile);
        const auto image = temp / "image";
        const auto result = RunTool({"pack", folder.string(), "-o", image.string()});
        EXPECT_EQ(result.code, 2) << hostile;
        // Other refusals exit with 2 as well, so the message has to show that the file name was
        // the reason.
        EXPECT_NE(result.err.find("manifest names the file"), std::string::npos) << result.err;
        EXPECT_FALSE(fs::exists(image)) << hostile;
    }
}

TEST(Safety, ExistingOutputsAreReplacedOnlyWithForce) {
    TempFolder temp;
    const auto image = temp / "image";
    const auto folder = temp / "folder";
    WriteBytes(image, {1, 2, 3});
    ASSERT_EQ(RunTool({"unpack", ExampleImage("v5be").string(), "-o", folder.string()}).code, 0);

    auto result = RunTool({"pack", (kExamples / "codeplug").string(), "-o", image.string()});
    EXPECT_EQ(result.code, 3);
    EXPECT_NE(result.err.find("--force"), std::string::npos) << result.err;
    EXPECT_EQ(ReadBytes(image), (std::vector<std::uint8_t>{1, 2, 3}));
    const auto before = ReadBytes(folder / "codeplug.json");
    result = RunTool({"unpack", ExampleImage("v2le").string(), "-o", folder.string()});
    EXPECT_EQ(result.code, 3);
    EXPECT_EQ(ReadBytes(folder / "codeplug.json"), before);

    EXPECT_EQ(RunTool({"pack", (kExamples / "codeplug").string(), "-o", image.string(), "--force"}).code, 0);
    // Packed without geometry flags, the example codeplug gives the v2le example byte for byte, so
    // nothing of the three old bytes may remain.
    EXPECT_EQ(ReadBytes(image), ReadBytes(ExampleImage("v2le")));
    EXPECT_EQ(RunTool({"unpack", ExampleImage("v2le").string(), "-o", folder.string(), "--force"}).code, 0);
    EXPECT_EQ(RunTool({"diff", folder.string(), (kExamples / "codeplug").string()}).code, 0);
    EXPECT_EQ(Entries(folder).size(), 13u);  // twelve blocks and the manifest
    // Fifteen is the image, the folder and the thirteen files in it.
    EXPECT_EQ(Entries(temp.Path()).size(), 15u) << "no staging file or folder is left behind";
}

TEST(Safety, GeometriesOpeningCannotDetectAreRefused) {
    const struct {
        std::vector<std::string> flags;
        const char* reason;
    } cases[] = {
        {{"--block-size", "96KiB"}, "block size 98304 cannot be detected"},
        {{"--block-size", "0x8000"}, "block size 32768 cannot be detected"},
        {{"--granularity", "64"}, "granularity 64 cannot be detected"},
        {{"--blocks", "1"}, "at least 2 blocks"},
        {{"--format", "v2le", "--blocks", "257"}, "8-bit logical block numbers"},
        {{"--format", "v5le", "--block-size", "128KiB", "--blocks", "16384"}, "images of 2 GiB or more are not supported"},
        // A codeplug this small leaves every unit too close to its block header
        // for granularity 128 to be detected.
        {{"--granularity", "128"}, "would open with granularity 32"},
    };
    // The flags override the manifest's 4 blocks of 65536 bytes with granularity 32, so each case
    // changes only what it names. Two cases sit right on a limit: 257 blocks is one more than the
    // 8-bit numbers 0 to 255 can tell apart, and 128 KiB times 16384 is 2^17 * 2^14 = 2^31 bytes,
    // exactly 2 GiB.
    for (const auto& c : cases) {
        TempFolder temp;
        const auto folder = TwoBlockFolder(temp, "AB", "other.bin");
        std::vector<std::string> args{"pack", folder.string(), "-o", (temp / "image").string()};
        args.insert(args.end(), c.flags.begin(), c.flags.end());
        const auto result = RunTool(args);
        EXPECT_EQ(result.code, 2) << c.reason << ": " << result.err;
        EXPECT_NE(result.err.find(c.reason), std::string::npos) << result.err;
        EXPECT_FALSE(fs::exists(temp / "image"));
    }
}

TEST(Safety, DetectableGeometriesOtherThanTheManifestsArePacked) {
    for (const auto& flags :
         {std::vector<std::string>{"--block-size", "128KiB", "--blocks", "3"}, {"--format", "v5be", "--blocks", "300"},
          {"--granularity", "128", "--codeplug-size", "0"}}) {
        TempFolder temp;
        std::vector<std::string> args{"pack", (kExamples / "codeplug").string(), "-o", (temp / "image").string()};
        args.insert(args.end(), flags.begin(), flags.end());
        const auto result = RunTool(args);
        EXPECT_EQ(result.code, 0) << flags[0] << ": " << result.err;
        // diff is given no format or geometry for the image, so it must detect them on opening.
        // Exit code 0 then means that the blocks match although the geometries differ.
        EXPECT_EQ(RunTool({"diff", (temp / "image").string(), (kExamples / "codeplug").string()}).code, 0) << flags[0];
    }
}

}  // namespace
}  // namespace fdipack_cli_test
