// Manifests read safely: nesting is bounded, syntax errors say where, and the
// manifests written by earlier versions of the tool still pack.
#include <filesystem>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cli_support.h"

namespace fdipack_cli_test {
namespace {

namespace fs = std::filesystem;

// Feeds good and bad manifests to the tool and checks what it makes of them. Each test writes a
// codeplug.json with WriteText into a temporary folder, runs pack on it and expects success, or
// exit code 2 with a given fragment of the message. Some manifests are built by hand, with a small
// RT.bin where a block is needed; others are changed copies of the example's, and the packed image
// must then equal the v2le example byte for byte.
void WriteText(const fs::path& path, const std::string& text) {
    WriteBytes(path, std::vector<std::uint8_t>(text.begin(), text.end()));
}

TEST(Manifest, DeepNestingAndBadSyntaxAreRefusedWithWhereAndWhy) {
    // A reader that calls itself once per level could run out of stack on this many brackets, so
    // the depth limit has to stop it early.
    const std::string deep(100000, '[');
    // 64 levels are the most allowed: 65 brackets fail on depth, while 64 get past that check and
    // are refused only for being a list, not an object.
    const struct {
        std::string text;
        // Columns count from 1. In the third line of the 'tru' manifest the '[' is column 13,
        // 'tru' fills 14 to 16, and the ']' met in place of an 'e' is 17. The cut-off object is 21
        // characters long, so its end is reported as 22. The 0xFF byte, which UTF-8 never
        // contains, is the 8th.
        const char* error;
    } cases[] = {
        {"{\"schema_version\": 1, \"blocks\": " + deep + std::string(100000, ']') + "}", "nested deeper than 64 levels"},
        {deep, "nested deeper than 64 levels"},
        {std::string(65, '[') + std::string(65, ']'), "nested deeper than 64 levels"},
        {"{\n  \"schema_version\": 1,\n  \"blocks\": [tru]\n}\n", "not valid JSON at line 3, column 17"},
        {"{\"schema_version\": 1,", "not valid JSON at line 1, column 22"},
        {"{\"a\": \"\xff\"}", "not valid JSON at line 1, column 8"},
        {"", "not valid JSON at line 1, column 1"},
        {std::string(64, '[') + std::string(64, ']'), "not a JSON object"},
    };
    for (const auto& c : cases) {
        TempFolder temp;
        fs::create_directory(temp / "folder");
        WriteText(temp / "folder" / "codeplug.json", c.text);
        for (const auto& args : std::vector<std::vector<std::string>>{
                 {"pack", (temp / "folder").string(), "-o", (temp / "image").string()},
                 {"diff", (temp / "folder").string(), ExampleImage("v2le").string()}}) {
            const auto result = RunTool(args);
            EXPECT_EQ(result.code, 2) << c.error << ": " << result.err;
            EXPECT_NE(result.err.find("codeplug.json: "), std::string::npos) << result.err;
            EXPECT_NE(result.err.find(c.error), std::string::npos) << result.err;
            // Exception texts of nlohmann::json begin with '[json.exception.'; none of that may
            // reach the user.
            EXPECT_EQ(result.err.find("json.exception"), std::string::npos) << result.err;
        }
    }
}

TEST(Manifest, VersionOneManifestsPackAsBefore) {
    // The example's manifest as the tool wrote it before version 2: the format
    // as a name and the geometry's count as "blocks".
    TempFolder temp;
    const auto folder = temp / "codeplug";
    fs::copy(kExamples / "codeplug", folder);
    auto manifest = nlohmann::ordered_json::parse(ReadBytes(folder / "codeplug.json"));
    ASSERT_EQ(manifest["schema_version"], 2);
    manifest["schema_version"] = 1;
    manifest["format"] = "v2le";
    // Assigning replaces the whole object, so no block_count is left beside blocks and the count
    // has to come from the older key.
    manifest["geometry"] = {{"block_size", 65536}, {"blocks", 4}, {"granularity", 32}};
    WriteText(folder / "codeplug.json", manifest.dump(2) + "\n");
    const auto result = RunTool({"pack", folder.string(), "-o", (temp / "image").string()});
    ASSERT_EQ(result.code, 0) << result.err;
    EXPECT_EQ(ReadBytes(temp / "image"), ReadBytes(ExampleImage("v2le")));
}

// JSON has one kind of number: 65536.0 is 65536, and packs as it does.
TEST(Manifest, WholeNumbersWrittenWithAFractionAreTaken) {
    TempFolder temp;
    const auto folder = temp / "codeplug";
    fs::copy(kExamples / "codeplug", folder);
    auto manifest = nlohmann::ordered_json::parse(ReadBytes(folder / "codeplug.json"));
    manifest["format"] = "v2le";
    // The values are C++ doubles, which dump writes as 65536.0, 4.0 and 32.0, so the manifest text
    // really holds fractions. The codeplug_size below is turned into a double for the same reason,
    // its value unchanged.
    manifest["geometry"] = {{"block_size", 65536.0}, {"block_count", 4.0}, {"granularity", 3.2e1}};
    manifest["codeplug_size"] = manifest["codeplug_size"].get<double>();
    WriteText(folder / "codeplug.json", manifest.dump(2) + "\n");
    const auto result = RunTool({"pack", folder.string(), "-o", (temp / "image").string()});
    ASSERT_EQ(result.code, 0) << result.err;
    EXPECT_EQ(ReadBytes(temp / "image"), ReadBytes(ExampleImage("v2le")));
}

TEST(Manifest, FormatsAndCountsFollowTheSchemaVersion) {
    // A format is a name alone or an object with a name, whose other fields must agree with it:
    // v5be is big-endian, so "little" is refused. Version 5 without a name settles nothing, since
    // v5le and v5be both exist.
    const struct {
        const char* header;
        int code;
        const char* error;
    } cases[] = {
        {R"("schema_version": 2, "format": {"name": "v5be", "version": 5, "byte_order": "big"})", 0, ""},
        {R"("schema_version": 2, "format": "v5be")", 0, ""},
        {R"("schema_version": 2, "format": {"name": "v5be", "byte_order": "little"})", 2,
         "the format's \"byte_order\" does not agree with its name v5be"},
        {R"("schema_version": 2, "format": {"version": 5})", 2, "\"format\" must be one of"},
        {R"("schema_version": 3, "format": "v5be")", 2, "\"schema_version\" must be 1 or 2"},
    };
    for (const auto& c : cases) {
        TempFolder temp;
        fs::create_directory(temp / "folder");
        WriteBytes(temp / "folder" / "RT.bin", {1, 2, 3, 4});
        WriteText(temp / "folder" / "codeplug.json",
                  std::string("{") + c.header +
                      R"(, "geometry": {"block_size": 65536, "block_count": 3, "granularity": 32},
                      "blocks": [{"id": "RT", "file": "RT.bin"}]})");
        const auto result = RunTool({"pack", (temp / "folder").string(), "-o", (temp / "image").string(), "--json"});
        EXPECT_EQ(result.code, c.code) << c.header << ": " << result.err;
        EXPECT_NE(result.err.find(c.error), std::string::npos) << result.err;
        if (c.code == 0) {
            EXPECT_EQ(nlohmann::json::parse(result.out)["geometry"]["block_count"], 3);
        }
    }
}

// What each field must hold, said with where it is; a geometry neither the
// manifest nor the command line gives is named in full.
TEST(Manifest, FieldsOfTheWrongKindAreRefusedWithWhereAndWhy) {
    // Pieces of a manifest without its outer braces, which are added on writing. format ends in a
    // comma and the other two do not, so a row that adds to geometry brings its own.
    const std::string geometry = R"("geometry": {"block_size": 65536, "block_count": 3, "granularity": 32})";
    const std::string rt = R"("blocks": [{"id": "RT", "file": "RT.bin"}])";
    const std::string format = R"("schema_version": 2, "format": "v2le", )";
    const struct {
        // Blocks and damage records are numbered from 1 in messages. A wrong number is shown as it
        // is, such as 1.5, while true, text and lists are named by kind. 1e30 is whole but far
        // above the largest 64-bit number, about 1.8e19. The last row lacks format and geometry,
        // and one message must list all four options.
        std::string body;
        const char* error;
    } cases[] = {
        {format + R"("geometry": {"block_size": -1, "block_count": 3, "granularity": 32}, )" + rt,
         "codeplug.json: \"block_size\" must be a whole number that is not negative"},
        {format + R"("geometry": {"block_size": 65536, "block_count": 3, "granularity": true}, )" + rt,
         "codeplug.json: \"granularity\" must be a whole number that is not negative, not a boolean"},
        {format + geometry + R"(, "codeplug_size": 1.5, )" + rt,
         "codeplug.json: \"codeplug_size\" must be a whole number that is not negative, not 1.5"},
        {format + R"("geometry": {"block_size": "65536", "block_count": 3, "granularity": 32}, )" + rt,
         "codeplug.json: \"block_size\" must be a whole number that is not negative, not text"},
        {format + R"("geometry": {"block_size": 65536, "block_count": [3], "granularity": 32}, )" + rt,
         "codeplug.json: \"block_count\" must be a whole number that is not negative, not a list"},
        {format + geometry + R"(, "codeplug_size": 1e30, )" + rt,
         "codeplug.json: \"codeplug_size\" must be a whole number that is not negative, not 1e+30"},
        {format + geometry + R"(, "blocks": [{"id": "RT", "file": "RT.bin", "sha256": 5}])",
         "codeplug.json: block 1: \"sha256\" must be text (64 hexadecimal digits), not 5"},
        {format + geometry + R"(, "blocks": [{"id": "RT", "file": "RT.bin", "size": -4}])",
         "codeplug.json: block 1: \"size\" must be a whole number that is not negative, not -4"},
        {format + geometry + R"(, "blocks": [{"id": "R", "file": "RT.bin"}])",
         "codeplug.json: block 1: \"id\" must be two characters (\"RT\"), a hexadecimal id (\"0x5452\") or a number"},
        {format + geometry + R"(, "blocks": [{"id": "RT"}])", "codeplug.json: block 1 needs an \"id\" and a \"file\""},
        {format + geometry + ", " + rt + R"(, "damage": [{"severity": 1}])",
         "codeplug.json: damage record 1 needs a \"severity\" that is text"},
        {R"("schema_version": 2, )" + rt,
         "the manifest gives no --format, --block-size, --blocks, --granularity; give them on the command line"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        TempFolder temp;
        fs::create_directory(temp / "folder");
        // The block's file exists, so a refusal cannot be put down to a missing RT.bin.
        WriteBytes(temp / "folder" / "RT.bin", {1, 2, 3, 4});
        WriteText(temp / "folder" / "codeplug.json", "{" + c.body + "}");
        const auto result = RunTool({"pack", (temp / "folder").string(), "-o", (temp / "image").string()});
        EXPECT_EQ(result.code, 2) << result.err;
        EXPECT_NE(result.err.find(c.error), std::string::npos) << result.err;
        // The folder is new for each row, so an image found here could only come from the run that
        // should have refused.
        EXPECT_FALSE(fs::exists(temp / "image"));
    }
}

}  // namespace
}  // namespace fdipack_cli_test
