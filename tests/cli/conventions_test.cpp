// What every command shares: exit codes, one-line errors, format detection.
#include <algorithm>

#include <gtest/gtest.h>

#include "cli_images.h"
#include "cli_support.h"

namespace fdipack_cli_test {
namespace {

using Kestrom::ByteOrder;
using Kestrom::FDI_TYPE_V2;
using Kestrom::FDI_TYPE_V5;

// Turns a format name into the template argument and byte order of SmallImage. Names are not
// checked: what does not start with "v2" becomes version 5, and what does not end with "le"
// becomes big-endian.
std::vector<std::uint8_t> ImageIn(const std::string& format) {
    const auto order = format.ends_with("le") ? ByteOrder::LittleEndian : ByteOrder::BigEndian;
    return format.starts_with("v2") ? SmallImage<FDI_TYPE_V2>(order) : SmallImage<FDI_TYPE_V5>(order);
}

// Code 2 stands for wrong usage, 3 for a file that cannot be opened or read, and 4 for contents
// that are not a readable image. The garbage file really exists, so the usage rows that name it
// fail because of their option and not because of the file.
TEST(ExitCodes, UsageMissingFileAndGarbage) {
    TempFolder temp;
    WriteBytes(temp / "garbage.img", std::vector<std::uint8_t>(3 * 65536, 0x5A));
    WriteBytes(temp / "empty.img", {});
    const auto garbage = (temp / "garbage.img").string();
    const struct {
        std::vector<std::string> args;
        int code;
        const char* error;
    } cases[] = {
        {{}, 2, "fdipack: error: "},
        {{"frobnicate"}, 2, "fdipack: error: "},
        {{"info"}, 2, "fdipack: error: "},
        {{"info", garbage, "--format", "v3le"}, 2, "fdipack: error: "},
        {{"list", garbage, "--type", "16"}, 2, "fdipack: error: "},
        {{"info", (temp / "missing.img").string()}, 3, "fdipack: error: cannot open"},
        {{"info", temp.Path().string()}, 3, "fdipack: error: cannot read"},
        {{"info", garbage}, 4, "fdipack: error: RD4005_FDI_FDIFailure: "},
        {{"info", garbage, "--format", "v5be"}, 4, "fdipack: error: RD4005_FDI_FDIFailure: "},
        {{"list", (temp / "empty.img").string()}, 4, "fdipack: error: RD4005_FDI_FDIFailure: "},
    };
    for (const auto& c : cases) {
        const auto result = RunTool(c.args);
        // The first row has no arguments at all, so args[0] may not be read without this check.
        const std::string what = c.args.empty() ? "(none)" : c.args[0];
        EXPECT_EQ(result.code, c.code) << what << ": " << result.err;
        EXPECT_TRUE(result.err.starts_with(c.error)) << result.err;
        // Counting newlines over the whole of stderr proves two things at once: the message ends
        // its line, and nothing else follows it.
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << "one line: " << result.err;
        EXPECT_TRUE(result.out.empty()) << "no data on failure: " << result.out;
    }
}

TEST(ExitCodes, HelpAndVersionSucceed) {
    // The first element spells out its type so that the braced lists after it can be converted to
    // the same one.
    for (const auto& args : {std::vector<std::string>{"--help"}, {"--version"}, {"info", "--help"}}) {
        const auto result = RunTool(args);
        EXPECT_EQ(result.code, 0) << args[0];
        EXPECT_FALSE(result.out.empty());
    }
}

TEST(FormatDetection, PicksTheFormatTheImageWasWrittenIn) {
    TempFolder temp;
    // Each format is tested on two images, first intact and then with one header spoilt, written
    // to the same path.
    for (const std::string format : {"v2le", "v2be", "v5le", "v5be"}) {
        auto bytes = ImageIn(format);
        WriteBytes(temp / "image", bytes);
        auto result = RunTool({"info", "--json", (temp / "image").string()});
        ASSERT_EQ(result.code, 0) << result.err;
        // This searches the raw text, so it depends on the document being printed with a space
        // after each colon.
        EXPECT_NE(result.out.find("\"name\": \"" + format + "\""), std::string::npos) << format;
        EXPECT_NE(result.out.find("\"given\": false"), std::string::npos);

        // One damaged header (Offset 0) does not change the verdict.
        const std::size_t offsetField = format.starts_with("v2") ? 4 : 6;
        // Unit headers are 8 bytes long in version 2 and 12 in version 5, so this is slot 1 of
        // block 0. The two bytes cleared are 12 and 13 in version 2, and 18 and 19 in version 5.
        const std::size_t secondHeader = format.starts_with("v2") ? 8 : 12;
        // Unit 1 follows the 4 granules of unit 0 and takes 2 itself, so its Offset was 6. Zero
        // reads the same in both byte orders, and the other four headers are left to decide the
        // format.
        bytes[secondHeader + offsetField] = 0;
        bytes[secondHeader + offsetField + 1] = 0;
        WriteBytes(temp / "image", bytes);
        result = RunTool({"info", "--json", (temp / "image").string()});
        ASSERT_EQ(result.code, 0) << result.err;
        EXPECT_NE(result.out.find("\"name\": \"" + format + "\""), std::string::npos) << format << " damaged";
    }
}

TEST(FormatDetection, GivenFormatIsUsedAndSaidSo) {
    TempFolder temp;
    WriteBytes(temp / "image", ImageIn("v2be"));
    // The image is big-endian and the option says little-endian. The option wins and the run still
    // succeeds; the mismatch is not an error for info.
    const auto result = RunTool({"info", (temp / "image").string(), "--format", "v2le"});
    ASSERT_EQ(result.code, 0) << result.err;
    EXPECT_NE(result.out.find("v2le: version 2, little-endian (given with --format)"), std::string::npos) << result.out;
}

TEST(FormatDetection, AmbiguityIsReportedNotGuessed) {
    // Version 2 headers whose 16-bit fields read the same in both byte orders
    // make little- and big-endian equally plausible.
    fdipack_test::ImageBuilder<FDI_TYPE_V2> image(4, 65536);
    for (int b = 0; b < 3; ++b) image.Block(b, static_cast<std::uint64_t>(b));
    // Both bytes of 0x0101 are equal, so swapping them changes nothing. A value such as 0x0102
    // would read as 0x0201 the other way round and could tip the decision.
    image.Header(0, 0, {.id = 0x0101, .size = 0x0101, .offset = 0x0101});
    TempFolder temp;
    WriteBytes(temp / "image", image.bytes());
    const auto result = RunTool({"info", (temp / "image").string()});
    // The run fails as for an unreadable image, and the message has to point to --format as the
    // way out.
    EXPECT_EQ(result.code, 4);
    EXPECT_NE(result.err.find("ambiguous"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("--format"), std::string::npos) << result.err;
}

}  // namespace
}  // namespace fdipack_cli_test
