// What each command shows: the --json documents, list's filters, dump's
// labelled fields and map's picture.
#include <algorithm>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cli_support.h"
#include "format/fdi_traits.h"
#include "support/image_builder.h"

namespace fdipack_cli_test {
namespace {

using nlohmann::json;

// The search resumes one character after each hit, so overlapping matches count separately: "aa"
// is found twice in "aaa". The callers pass labels that cannot overlap themselves.
std::size_t Occurrences(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// Every member named `key` anywhere in the document.
void Collect(const json& value, const std::string& key, std::vector<json>& found) {
    // The member is copied into `found` and then visited again by the loop below, so a `key`
    // nested inside a matching value is collected as well. `found` is appended to and never
    // cleared here.
    if (value.is_object() && value.contains(key)) found.push_back(value[key]);
    // Objects and arrays are both walked, an object by its values. Numbers, strings and null end
    // the recursion.
    if (value.is_structured())
        for (const auto& member : value) Collect(member, key, found);
}

// Runs each command once on the same example and checks what the documents have in common. unpack
// and pack write to paths inside the temporary folder that do not exist yet.
TEST(Commands, EveryJsonDocumentCarriesItsSchemaVersionAndSharedShapes) {
    TempFolder temp;
    const auto image = ExampleImage("v5le").string();
    const std::vector<std::vector<std::string>> commands{
        {"info", image},
        {"list", image},
        {"map", image},
        {"dump", image, "--block", "1"},
        {"verify", image},
        {"diff", image, image},
        {"unpack", image, "-o", (temp / "folder").string()},
        {"pack", (kExamples / "codeplug").string(), "-o", (temp / "image").string()},
    };
    // A copy of the row, because --json is appended to it. args[0] stays the command name that the
    // document must repeat.
    for (auto args : commands) {
        args.push_back("--json");
        const auto result = RunTool(args);
        // This has to come before the parse: a failed run prints no document, and json::parse
        // would throw instead of showing the tool's error text.
        ASSERT_EQ(result.code, 0) << args[0] << ": " << result.err;
        const auto doc = json::parse(result.out);
        EXPECT_EQ(doc["schema_version"], 2) << args[0];
        EXPECT_EQ(doc["command"], args[0]);
        // A format is the same object in every document; "blocks" is always a list.
        std::vector<json> found;
        Collect(doc, "format", found);
        for (const auto& format : found) {
            const auto& name = format["name"];
            // Names other than the two version 5 ones are expected to carry version 2, and the
            // byte order must agree with the "le" or "be" suffix. The member count of 3 makes an
            // added field fail here too.
            const bool isV5le = name == "v5le", isV5be = name == "v5be";
            EXPECT_TRUE(format.size() == 3 && format["version"] == (isV5le || isV5be ? 5 : 2) &&
                        format["byte_order"] == (name.get<std::string>().ends_with("le") ? "little" : "big"))
                << args[0] << ": " << format;
        }
        // Keeps the loop above from passing on nothing: all commands but diff must have yielded at
        // least one "format", and diff must have yielded none.
        EXPECT_EQ(found.empty(), args[0] == "diff") << args[0];
        if (args[0] == "unpack" || args[0] == "pack") {
            // Reading the codeplug out of the image and packing it from the folder must report the
            // same totals, 12 blocks and 12120 bytes.
            EXPECT_EQ(doc["codeplug"], json::parse(R"({"block_count":12,"bytes":12120})")) << args[0];
        }
        // Collect only appends, so the formats have to be dropped before the blocks are gathered.
        found.clear();
        Collect(doc, "blocks", found);
        for (const auto& blocks : found) EXPECT_TRUE(blocks.is_array()) << args[0] << ": " << blocks;
    }
}

// The expected numbers belong together: 4 blocks of 65536 bytes give the image size of 262144.
// Changing the example images means changing them here as well.
TEST(Commands, InfoSummarisesGeometryBlocksAndCodeplug) {
    const auto result = RunTool({"info", "--json", ExampleImage("v2be").string()});
    ASSERT_EQ(result.code, 0) << result.err;
    const auto doc = json::parse(result.out);
    EXPECT_EQ(doc["geometry"], json::parse(R"({"block_size":65536,"block_count":4,"granularity":32,"image_size":262144})"));
    EXPECT_EQ(doc["format"], json::parse(R"({"name":"v2be","version":2,"byte_order":"big"})"));
    // No --format was passed, so the format must be reported as detected rather than given.
    EXPECT_EQ(doc["detection"]["given"], false);
    ASSERT_EQ(doc["blocks"].size(), 4u);
    EXPECT_EQ(doc["blocks"][3]["state"], "free");
    EXPECT_EQ(doc["codeplug"]["block_count"], 12);
    EXPECT_EQ(doc["codeplug"]["bytes"], 12120);
    EXPECT_EQ(doc["codeplug"]["ids"][0], "RT");
    // The member must be present and null, not left out: `doc` is const, and operator[] on a const
    // document requires the key to exist.
    EXPECT_EQ(doc["first_block_below_40_percent_free"], nullptr);
    // Holds for blocks in any state, the free one included: used and free bytes together make up
    // the whole block, headers and all.
    for (const auto& b : doc["blocks"]) EXPECT_EQ(b["used"].get<std::int64_t>() + b["free"].get<std::int64_t>(), 65536);
}

TEST(Commands, ListFiltersByIdAndType) {
    const auto image = ExampleImage("v2le").string();
    auto doc = json::parse(RunTool({"list", "--json", image}).out);
    EXPECT_EQ(doc["units"].size(), 24u);  // the map and 23 codeplug units
    // The id is accepted in hexadecimal, while the document gives it as a number: 0x10 comes back
    // as 16.
    doc = json::parse(RunTool({"list", "--json", image, "--id", "0x10"}).out);
    ASSERT_EQ(doc["units"].size(), 1u);
    EXPECT_EQ(doc["units"][0]["id"], 16);
    EXPECT_EQ(doc["units"][0]["passes_location_checks"], true);
    // A filter that matches nothing is not an error. The output is still a document that parses,
    // with an empty list of units.
    doc = json::parse(RunTool({"list", "--json", image, "--type", "1"}).out);
    EXPECT_TRUE(doc["units"].empty());
}

TEST(Commands, DumpLabelsBlockHeadersUnitHeadersAndFixedUnitHeaders) {
    const auto block = RunTool({"dump", ExampleImage("v5be").string(), "--block", "0"});
    ASSERT_EQ(block.code, 0) << block.err;
    // The two spaces on either side are part of the needle, so that the field label is counted and
    // not the word inside other text.
    EXPECT_EQ(Occurrences(block.out, "  Status  "), 15u);  // 14 unit headers and the block header
    // The block header fills the last 16 bytes of the block: 65536 - 16 = 0xFFF0. CurrentState,
    // checked next, lies 12 bytes into it at 0xFFFC.
    EXPECT_NE(block.out.find("0x0000FFF0  block header of block 0"), std::string::npos);
    EXPECT_NE(block.out.find("  0x0000FFFC  f0 f0        CurrentState        0xF0F0 valid"), std::string::npos) << block.out;
    // One fewer than the 14 unit headers counted above, since one unit of this block has no fixed
    // unit header.
    EXPECT_EQ(Occurrences(block.out, "fixed unit header of codeplug unit"), 13u);

    const auto element = RunTool({"dump", ExampleImage("v2le").string(), "--element", "1:0"});
    ASSERT_EQ(element.code, 0) << element.err;
    EXPECT_NE(element.out.find("ID            block RT"), std::string::npos) << element.out;
    EXPECT_NE(element.out.find("(matches the data)"), std::string::npos) << element.out;
    EXPECT_NE(element.out.find("|EXAMPLE-R1"), std::string::npos) << element.out;

    // Naming a block or element the image does not have, or naming neither, counts as a usage
    // error and gives 2, not the 3 of file errors or the 4 of unreadable images.
    EXPECT_EQ(RunTool({"dump", ExampleImage("v2le").string(), "--block", "4"}).code, 2);
    EXPECT_EQ(RunTool({"dump", ExampleImage("v2le").string(), "--element", "999"}).code, 2);
    EXPECT_EQ(RunTool({"dump", ExampleImage("v2le").string()}).code, 2);
}

TEST(Commands, MapDrawsEveryBlockAndTheFreeSpaceLine) {
    const auto text = RunTool({"map", ExampleImage("v5le").string(), "--width", "40"});
    ASSERT_EQ(text.code, 0) << text.err;
    EXPECT_EQ(text.out.find("\x1b["), std::string::npos) << "no colour when not on a terminal";
    // A block in use: headers at the left, the free gap with the line in it,
    // data at the right against the block header.
    const auto isBlockInUse = [](const std::string& line) {
        // Picks the picture out of a text row by its surroundings: it is the first run without
        // spaces after the word "write", in a row that ends with the free percentage.
        const auto write = line.find(" write ");
        if (write == std::string::npos || !line.ends_with("% free")) return false;
        // Offset 6 is the trailing space of " write ", from which the padding is skipped. A
        // non-space character is sure to follow because the row ends with "% free"; without that
        // check substr could throw.
        std::string picture = line.substr(line.find_first_not_of(' ', write + 6));
        picture = picture.substr(0, picture.find(' '));
        // The width must be exactly the 40 asked for with --width. find gives npos for a missing
        // '|', which is never less than another position, so a picture without the free-space line
        // is rejected.
        return picture.size() == 40 && picture.front() == 'H' && picture.back() == 'B' &&
               picture.find_first_not_of("H.|#B") == std::string::npos && picture.find('|') < picture.find('#');
    };
    std::size_t rows = 0;
    std::istringstream lines(text.out);
    for (std::string line; std::getline(lines, line);) rows += isBlockInUse(line) ? 1 : 0;
    // Three of the four blocks are in use; the fourth must show up as "not in use" instead of as a
    // picture.
    EXPECT_EQ(rows, 3u) << text.out;
    EXPECT_NE(text.out.find("not in use"), std::string::npos);

    TempFolder temp;
    const auto svgFile = temp / "map.svg";
    ASSERT_EQ(RunTool({"map", ExampleImage("v5le").string(), "--svg", svgFile.string()}).code, 0);
    const auto bytes = ReadBytes(svgFile);
    const std::string svg(bytes.begin(), bytes.end());
    EXPECT_TRUE(svg.starts_with("<svg xmlns=\"http://www.w3.org/2000/svg\""));
    // The angle brackets tie the match to the text of an element. All four blocks are labelled
    // here, including the one not in use.
    for (int b = 0; b < 4; ++b) EXPECT_NE(svg.find(">block " + std::to_string(b) + "<"), std::string::npos);
    EXPECT_EQ(Occurrences(svg, "stroke-dasharray"), 4u);  // the line of each block in use, and the legend's
    // The first run left the file in place, and the second must refuse to overwrite it.
    EXPECT_EQ(RunTool({"map", ExampleImage("v5le").string(), "--svg", svgFile.string()}).code, 3) << "exists";
}

// The data of a unit header that is no longer valid is drawn apart from live
// data in all three pictures; the SVG escapes the image's name in its title.
TEST(Commands, MapSetsTheDataOfUnitsThatAreNotValidApart) {
    using T = Kestrom::FDI_TYPE_V2;
    // Sizes and offsets are in units of 32 bytes, and an offset counts back from the block header
    // to where the data begins. Unit 0x11 therefore takes 1024 * 32 = 32768 bytes, directly below
    // the 32 bytes of unit 0x10.
    fdipack_test::ImageBuilder<T> image(3, 65536, Kestrom::ByteOrder::LittleEndian);
    image.BlocksInUse(2)
        .Header(0, 0, {.id = 0x10, .size = 1, .offset = 1})
        .Header(0, 1, {.id = 0x11, .size = 1024, .offset = 1025, .status = T::UNIT_STATUS_INVALID});
    TempFolder temp;
    const auto path = (temp / "units.img").string();
    WriteBytes(path, image.bytes());

    // The format is given, so the test does not depend on detection succeeding with two headers.
    const auto doc = RunJson({"map", "--json", path, "--format", "v2le"}, 0);
    const auto& regions = doc["blocks"][0]["regions"];
    const auto voidData = std::find_if(regions.begin(), regions.end(), [](const json& r) { return r["kind"] == "void-data"; });
    // Must stop the test when nothing was found, as the iterator is dereferenced below.
    ASSERT_NE(voidData, regions.end()) << regions.dump(1);
    EXPECT_EQ((*voidData)["id"], 0x11);
    // Gives 65520 - 32800 = 32720, and the end is 65520 - 32 = 65488, where the data of unit 0x10
    // begins. The difference is the unit's 32768 bytes.
    EXPECT_EQ((*voidData)["begin"], 65536 - 16 - 1025 * 32);
    EXPECT_EQ((*voidData)["end"], 65536 - 16 - 32);

    // At 64 columns each one stands for 1024 bytes, so the invalid data covers about 32 of them.
    const auto text = RunTool({"map", path, "--format", "v2le", "--width", "64"});
    ASSERT_EQ(text.code, 0) << text.err;
    EXPECT_NE(text.out.find("xxxxxxxxxxxxxxxx"), std::string::npos) << text.out;  // half the block's width

    // With "-" the SVG goes to standard output, where RunTool captures it.
    const auto svg = RunTool({"map", path, "--format", "v2le", "--svg", "-"});
    ASSERT_EQ(svg.code, 0) << svg.err;
    EXPECT_NE(svg.out.find("fill=\"#d9534f\""), std::string::npos);
}

}  // namespace
}  // namespace fdipack_cli_test
