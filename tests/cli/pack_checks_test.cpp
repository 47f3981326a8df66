// What pack writes passes the tool's own checks: it is detected as the format
// it was written in, verify --strict passes and unpack reads it back without
// --format. Codeplugs that would not are refused before anything is written.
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

// A folder of blocks b1.bin, b2.bin, ... filled with their number.
fs::path Folder(const TempFolder& temp, const std::string& format, int blocks, const std::vector<Block>& list) {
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
                                 R"(, "granularity": 32}, "blocks": [)" + entries + "]}";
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
        // So few and small units read as plausibly in either byte order.
        {"v2le", 4, {{"RT", 4}}, "would not be detected as v2le: the format is ambiguous: v2le and v2be"},
        {"v2be", 4, {{"RT", 4}, {"AB", 60}}, "would not be detected as v2be: the format is ambiguous"},
        // One flash block for 50000 bytes: below the free-space line.
        {"v5le", 2, {{"RT", 4}, {"AB", 50000}}, "would not pass verify --strict: 1 finding, the first: 0x00000000 free-space"},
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

}  // namespace
}  // namespace fdipack_cli_test
