// What pack writes passes the tool's own checks: it is detected as the format
// it was written in, verify passes and unpack reads it back without --format.
// Codeplugs that would not are refused before anything is written. A block
// below the free-space line is a warning (--strict refuses it), and --fit
// chooses a geometry that keeps every block above it.
#include <filesystem>

#include <gtest/gtest.h>

#include "cli_support.h"

namespace fdipack_cli_test {
namespace {

namespace fs = std::filesystem;

struct Block {
    std::string id;  // as the manifest gives it: "RT", "0x0000"
    std::size_t bytes;
};

// A folder of blocks b1.bin, b2.bin, ... filled with their number; the
// manifest gives a codeplug size where `codeplugSize` is not empty.
fs::path Folder(const TempFolder& temp, const std::string& format, int blocks, const std::vector<Block>& list,
                const std::string& codeplugSize = "") {
    const auto folder = temp / "folder";
    fs::create_directory(folder);
    std::string entries;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const std::string file = "b" + std::to_string(i + 1) + ".bin";
        WriteBytes(folder / file, std::vector<std::uint8_t>(list[i].bytes, static_cast<std::uint8_t>(i + 1)));
        entries += std::string(i ? ", " : "") + R"({"id": ")" + list[i].id + R"(", "file": ")" + file + R"("})";
    }
    const std::string manifest = R"({"schema_version": 1, "format": ")" + format +
                                 R"(", "geometry": {"block_size": 65536, "blocks": )" + std::to_string(blocks) +
                                 R"(, "granularity": 32}, )" +
                                 (codeplugSize.empty() ? "" : R"("codeplug_size": )" + codeplugSize + ", ") +
                                 R"("blocks": [)" + entries + "]}";
    WriteBytes(folder / "codeplug.json", std::vector<std::uint8_t>(manifest.begin(), manifest.end()));
    return folder;
}

TEST(PackChecks, CodeplugsTheToolWouldNotReadBackAreRefused) {
    const struct {
        std::string format;
        int blocks;
        std::vector<Block> list;
        const char* reason;
    } cases[] = {
        {"v5le", 4, {}, "the manifest lists no blocks"},
        {"v5le", 4, {{"RT", 4}, {"0x0000", 8}}, "block 2 (0x0000, file b2.bin): its id byte 0x00 is not a letter"},
        {"v5le", 4, {{"RT", 4}, {"A1", 8}}, "block 2 (A1, file b2.bin): its id byte 0x31 is not a letter"},
        {"v2be", 4, {{"0xFFFF", 8}, {"RT", 4}}, "block 1 (0xFFFF, file b1.bin): its id byte 0xFF is not a letter"},
        // Not every byte from 0x80 up reads as a letter: the message names exactly those that do.
        {"v5le", 4, {{"RT", 4}, {"0x62BF", 8}},
         "block 2 (0x62BF, file b2.bin): its id byte 0xBF is not a letter; the check of a fixed unit header takes "
         "only ids of two letter bytes: 0x41-0x5A, 0x61-0x7A, 0x80-0xBE, 0xC2-0xC7, 0xCA-0xCF, 0xD2-0xD7 and 0xDA-0xDC"},
        // Stored RT, CD, EF, AB, AB: the two AB blocks would share a map record.
        {"v5le", 4, {{"RT", 4}, {"AB", 2000}, {"CD", 8}, {"EF", 8}, {"AB", 10}},
         "block 5 (AB, file b5.bin, 10 bytes) and block 2 (AB, file b2.bin, 2000 bytes) have one id and would be "
         "stored next to each other"},
        // So few and small units read as plausibly in either byte order.
        {"v2le", 4, {{"RT", 4}}, "would not be detected as v2le: the format is ambiguous: v2le and v2be"},
        {"v2be", 4, {{"RT", 4}, {"AB", 60}}, "would not be detected as v2be: the format is ambiguous"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        TempFolder temp;
        const auto image = temp / "image";
        const auto result = RunTool({"pack", Folder(temp, c.format, c.blocks, c.list).string(), "-o", image.string()});
        EXPECT_EQ(result.code, 2) << result.err;
        EXPECT_NE(result.err.find(c.reason), std::string::npos) << result.err;
        EXPECT_FALSE(fs::exists(image));
    }
}

TEST(PackChecks, WhatPackWritesPassesVerifyStrictAndUnpacksWithoutAFormat) {
    const struct {
        std::string format;
        int blocks;
        std::vector<Block> list;
    } cases[] = {
        {"v2le", 4, {{"RT", 4}, {"AB", 300}}},  // just enough units to tell the byte orders apart
        {"v5be", 3, {{"RT", 4}, {"AB", 50000}}},  // two flash blocks take it above the line
        {"v5le", 4, {{"RT", 4}, {"0x62C4", 10}}},  // a letter byte above 0x7F
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        TempFolder temp;
        const auto image = (temp / "image").string();
        const auto folder = Folder(temp, c.format, c.blocks, c.list).string();
        auto result = RunTool({"pack", folder, "-o", image});
        ASSERT_EQ(result.code, 0) << result.err;
        result = RunTool({"verify", "--strict", image});
        EXPECT_EQ(result.code, 0) << result.out;
        result = RunTool({"unpack", image, "-o", (temp / "out").string()});
        EXPECT_EQ(result.code, 0) << result.err;
        EXPECT_NE(result.out.find("(" + c.format + ")"), std::string::npos) << result.out;
        EXPECT_EQ(RunTool({"diff", image, folder}).code, 0);
    }
}

// --paranoid has the library compare every byte read back as well: the same image.
TEST(PackChecks, ParanoidPacksTheSameImage) {
    TempFolder temp;
    const auto folder = Folder(temp, "v5le", 4, {{"RT", 4}, {"AB", 3000}, {"CD", 20}}).string();
    const auto plain = temp / "plain";
    const auto paranoid = temp / "paranoid";
    auto result = RunTool({"pack", folder, "-o", plain.string()});
    ASSERT_EQ(result.code, 0) << result.err;
    result = RunTool({"pack", folder, "-o", paranoid.string(), "--paranoid"});
    ASSERT_EQ(result.code, 0) << result.err;
    EXPECT_EQ(ReadBytes(paranoid), ReadBytes(plain));
}

// One flash block for 50000 bytes leaves it below the free-space line.
TEST(PackChecks, ABlockBelowTheFreeSpaceLineIsAWarningThatStrictRefuses) {
    const struct {
        std::vector<std::string> flags;
        int code;
        const char* message;
    } cases[] = {
        {{}, 0, "fdipack: warning: the image built (v5le, 2 blocks of 65536 bytes, granularity 32) leaves the radio "
                "little room: 1 finding, the first: 0x00000000 free-space"},
        {{"--strict"}, 2, "would not pass verify --strict: 1 finding, the first: 0x00000000 free-space"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        TempFolder temp;
        const auto image = temp / "image";
        const auto folder = Folder(temp, "v5le", 2, {{"RT", 4}, {"AB", 50000}}).string();
        auto args = std::vector<std::string>{"pack", folder, "-o", image.string()};
        args.insert(args.end(), c.flags.begin(), c.flags.end());
        const auto result = RunTool(args);
        EXPECT_EQ(result.code, c.code) << result.err;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        EXPECT_NE(result.err.find("--fit"), std::string::npos) << "names the way out: " << result.err;
        EXPECT_EQ(fs::exists(image), c.code == 0);
        if (c.code == 0) {
            EXPECT_EQ(RunTool({"diff", image.string(), folder}).code, 0);
        }
    }
}

// `count` blocks of 4 bytes with distinct ids of two letter bytes.
std::vector<Block> ManySmallBlocks(int count) {
    std::vector<std::uint8_t> letters;
    for (int b = 0x41; b <= 0x5A; ++b) letters.push_back(static_cast<std::uint8_t>(b));
    for (int b = 0x61; b <= 0x7A; ++b) letters.push_back(static_cast<std::uint8_t>(b));
    for (int b = 0x80; b <= 0xBE; ++b) letters.push_back(static_cast<std::uint8_t>(b));
    std::vector<Block> list;
    for (int i = 0; i < count; ++i) {
        const auto at = static_cast<std::size_t>(i);
        const auto id = letters[at / letters.size()] << 8 | letters[at % letters.size()];
        list.push_back({Hex8(id).replace(2, 4, ""), 4});
    }
    return list;
}

TEST(PackChecks, FitChoosesTheFewestBlocksThatKeepEveryBlockAboveTheLine) {
    const struct {
        const char* what;
        std::string format;
        int blocks;
        std::vector<Block> list;
        const char* chosen;
        std::uint64_t blockSize;
    } cases[] = {
        // Two blocks leave block 0 below the line (above); three do not.
        {"more blocks", "v5le", 2, {{"RT", 4}, {"AB", 50000}}, "--fit chose 3 blocks of 65536 bytes", 65536},
        {"fewer blocks", "v2le", 64, {{"RT", 4}, {"AB", 120000}}, "--fit chose 5 blocks of 65536 bytes", 65536},
        // The map of 3000 blocks alone takes more than 60 % of a 64 KiB block 0.
        {"larger blocks", "v5le", 4, ManySmallBlocks(3000), "blocks of 131072 bytes", 131072},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder temp;
        const auto image = (temp / "image").string();
        const auto folder = Folder(temp, c.format, c.blocks, c.list, "100").string();
        const auto result = RunTool({"pack", folder, "-o", image, "--fit", "--json"});
        ASSERT_EQ(result.code, 0) << result.err;
        EXPECT_NE(result.err.find(c.chosen), std::string::npos) << result.err;
        EXPECT_EQ(result.err.find("warning"), std::string::npos) << result.err;
        const auto doc = nlohmann::json::parse(result.out);
        EXPECT_EQ(doc["geometry"]["block_size"], c.blockSize);
        EXPECT_EQ(doc["codeplug_size"], doc["codeplug"]["bytes"]) << "the manifest's size is recomputed";
        EXPECT_EQ(RunTool({"verify", "--strict", image}).code, 0);
        EXPECT_EQ(RunTool({"diff", image, folder}).code, 0);
    }
    TempFolder temp;
    const auto folder = Folder(temp, "v5le", 2, {{"RT", 4}}).string();
    for (const auto* flag : {"--blocks", "--codeplug-size"}) {
        const auto result = RunTool({"pack", folder, "-o", (temp / "image").string(), "--fit", flag, "8"});
        EXPECT_EQ(result.code, 2);
        EXPECT_NE(result.err.find(std::string("give it without ") + flag), std::string::npos) << result.err;
    }
}

// The map of 5700 blocks takes more than 60 % of even a 128 KiB block 0: no
// geometry keeps it above the line, so --fit takes the fewest blocks that
// hold everything and warns, and --strict refuses that.
TEST(PackChecks, FitWithNoGeometryAboveTheLineTakesTheFewestBlocksThatHoldEverything) {
    TempFolder temp;
    const auto folder = Folder(temp, "v5le", 4, ManySmallBlocks(5700)).string();
    auto result = RunTool({"pack", folder, "-o", (temp / "image").string(), "--fit"});
    ASSERT_EQ(result.code, 0) << result.err;
    EXPECT_NE(result.err.find("--fit found no geometry with every block above the 40 % free-space line; it chose "),
              std::string::npos) << result.err;
    EXPECT_NE(result.err.find("blocks of 131072 bytes and codeplug size 22800, the fewest that take everything"),
              std::string::npos) << result.err;
    EXPECT_NE(result.err.find("fdipack: warning: the image built (v5le, "), std::string::npos) << result.err;
    EXPECT_EQ(RunTool({"diff", (temp / "image").string(), folder}).code, 0);
    result = RunTool({"pack", folder, "-o", (temp / "strict").string(), "--fit", "--strict"});
    EXPECT_EQ(result.code, 2) << result.err;
    EXPECT_FALSE(fs::exists(temp / "strict"));
}

// A block file that grew since unpack: at the manifest's codeplug size the
// units of a block beyond the last share all go to the last block used.
TEST(PackChecks, AManifestSizeThatLeavesAUnitWithoutRoomIsRecomputed) {
    TempFolder temp;
    const auto image = (temp / "image").string();
    const auto folder = Folder(temp, "v5le", 4, {{"RT", 4}, {"AB", 120000}}, "100").string();
    auto result = RunTool({"pack", folder, "-o", image});
    ASSERT_EQ(result.code, 0) << result.err;
    EXPECT_NE(result.err.find("notice: " + folder + ": the manifest's codeplug size 100 leaves a unit without room ("),
              std::string::npos) << result.err;
    EXPECT_NE(result.err.find("packed with codeplug size 120004, the blocks' total"), std::string::npos) << result.err;
    EXPECT_EQ(RunTool({"diff", image, folder}).code, 0);
    // A size given on the command line is used as given.
    result = RunTool({"pack", folder, "-o", (temp / "given").string(), "--codeplug-size", "100"});
    EXPECT_EQ(result.code, 4) << result.err;
    EXPECT_NE(result.err.find("RD4004_FDI_FlashFull"), std::string::npos) << result.err;
    EXPECT_FALSE(fs::exists(temp / "given"));
}

}  // namespace
}  // namespace fdipack_cli_test
