// An image that does not open, or opens only in a doubtful way, is reported
// with the library's reasons: per format, what refused it.
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cli_support.h"
#include "format/cp_views.h"
#include "format/fdi_traits.h"
#include "support/image_builder.h"

namespace fdipack_cli_test {
namespace {

using Kestrom::FDI_TYPE_V2;

// Version 2, little-endian, 64 KiB blocks carrying the logical numbers given,
// with one unit in block 0.
std::vector<std::uint8_t> Numbered(const std::vector<int>& numbers) {
    // The position in the vector is the physical block and the value its logical number, so a
    // repeated value builds the clash the tests need. Three entries give 3 * 65536 = 196608 bytes.
    fdipack_test::ImageBuilder<FDI_TYPE_V2> image(static_cast<int>(numbers.size()), 65536);
    for (std::size_t k = 0; k < numbers.size(); ++k)
        image.Block(static_cast<int>(k), static_cast<std::uint64_t>(numbers[k]));
    image.Header(0, 0, {.id = 1, .size = 1, .offset = 1});
    return image.bytes();
}

// 100000 is 65536 + 34464, so neither block size divides it and all four formats share one reason.
// The second image is one and a half blocks of 128 KiB, so the larger size cannot help once the
// repeated number rules out the smaller.
TEST(Reasons, AnImageNoFormatOpensIsReportedPerFormat) {
    const struct {
        const char* name;
        std::vector<std::uint8_t> bytes;
        const char* reason;
    } cases[] = {
        {"100 000 bytes", std::vector<std::uint8_t>(100000, 0xFF),
         "not a valid image in any format (v2le, v2be, v5le, v5be: the image is 100000 bytes, not a multiple of "
         "65536 or 131072)"},
        {"blocks 0 and 1 carry the same logical number", Numbered({0, 0, 1}),
         "(v2le, v2be: at 64 KiB blocks 0 and 1 both carry logical block 0; at 128 KiB the image of 196608 bytes "
         "is not a whole number of blocks)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder temp;
        WriteBytes(temp / "image", c.bytes);
        for (const char* command : {"info", "verify"}) {
            const auto result = RunTool({command, (temp / "image").string()});
            EXPECT_EQ(result.code, 4) << command;
            EXPECT_NE(result.err.find(c.reason), std::string::npos) << command << ": " << result.err;
        }
    }
}

TEST(Reasons, InfoSaysWhenTheFormatIsDoubtful) {
    TempFolder temp;
    // A fourth block makes 262144 bytes, two whole blocks of 128 KiB, so the repeated 0 now leads
    // to a fallback that info reports instead of a refusal.
    WriteBytes(temp / "same-number", Numbered({0, 0, 1, 2}));
    const struct {
        std::string image;
        const char* format;
        const char* note;
    } cases[] = {
        {(temp / "same-number").string(), "v2le",
         "note        64 KiB blocks refused (blocks 0 and 1 both carry logical block 0): read as 128 KiB blocks "
         "without a check of their logical numbers\n"},
        {ExampleImage("v5be").string(), "v5le",
         "note        64 KiB blocks refused (block 1 carries logical block 256, not below the block count 4)"},
        {ExampleImage("v5be").string(), "v5le",
         "note        the codeplug reads out empty as v5le, but 12 blocks as v5be\n"},
        {ExampleImage("v2le").string(), "v2be",
         "note        the codeplug reads out empty as v2be, but 12 blocks as v2le\n"},
    };
    // Each run must still exit with 0: the doubt shows only as a note on standard output. The two
    // v5be rows run the same command, since its output carries both notes. The 256 is logical
    // number 1 with its bytes read in the other order, 0x0001 as 0x0100.
    for (const auto& c : cases) {
        const auto result = RunTool({"info", c.image, "--format", c.format});
        ASSERT_EQ(result.code, 0) << result.err;
        EXPECT_NE(result.out.find(c.note), std::string::npos) << result.out;
    }
    // With the format left to detection, the same image must give no note.
    const auto plain = RunTool({"info", ExampleImage("v5be").string()});
    EXPECT_EQ(plain.out.find("note "), std::string::npos) << plain.out;

    // The same under --json: the formats that read out more than the one given.
    const auto doc = RunJson({"info", "--json", ExampleImage("v2le").string(), "--format", "v2be"}, 0);
    EXPECT_EQ(doc["codeplug"]["read_out_by_other_formats"],
              nlohmann::json::parse(R"([{"format": "v2le", "blocks": 12}])"));
}

TEST(Reasons, PackSuggestsLargerBlocksWhenTheMapOutgrowsBlockZero) {
    TempFolder temp;
    const auto folder = temp / "folder";
    std::filesystem::create_directory(folder);
    WriteBytes(folder / "RT.bin", {1, 2});
    // The added entries all name this one-byte file, so it is their number and not their data that
    // outgrows the block.
    WriteBytes(folder / "x.bin", {5});
    // 4699 more small blocks, each of its own two-letter id.
    std::string blocks = R"({"id": "RT", "file": "RT.bin"})";
    // Starts at 1 because RT is already listed; the loops then stop at 4700 entries in all.
    int listed = 1;
    for (int high = 0x41; high <= 0xBE && listed < 4700; ++high) {
        for (int low = 0x41; low <= 0x7A && listed < 4700; ++low) {
            // 0x5452 is RT itself, with its first letter R (0x52) in the low byte, and would
            // repeat the id already listed.
            if (!Kestrom::IsCodeplugIdLetter(static_cast<std::uint8_t>(high)) ||
                !Kestrom::IsCodeplugIdLetter(static_cast<std::uint8_t>(low)) || (low == 0x52 && high == 0x54))
                continue;
            // An entry is 35 characters and a closing null, so snprintf does not cut the JSON
            // short.
            char entry[48];
            std::snprintf(entry, sizeof entry, R"(, {"id": "0x%02X%02X", "file": "x.bin"})", high, low);
            blocks += entry;
            ++listed;
        }
    }
    const std::string manifest = R"({"schema_version": 1, "format": "v5le",
        "geometry": {"block_size": 65536, "blocks": 4, "granularity": 32}, "blocks": [)" + blocks + "]}";
    WriteBytes(folder / "codeplug.json", std::vector<std::uint8_t>(manifest.begin(), manifest.end()));
    const auto result = RunTool({"pack", folder.string(), "-o", (temp / "image").string()});
    EXPECT_EQ(result.code, 4);
    // The map is 65824 - 65472 = 352 bytes too long for the block.
    EXPECT_NE(result.err.find("the codeplug map finds no room in flash block 0: it needs 65824 bytes, the block has "
                              "65472 free"),
              std::string::npos)
        << result.err;
    EXPECT_NE(result.err.find("use --block-size 128KiB"), std::string::npos) << result.err;
}

}  // namespace
}  // namespace fdipack_cli_test
