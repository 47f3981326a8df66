// File names that only POSIX has: bytes that are not UTF-8, which the JSON
// documents show with replacement characters, and the characters of markup,
// which the SVG title escapes.
#include <filesystem>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cli_support.h"

namespace fdipack_cli_test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

TEST(Interface, PathsThatAreNotUtf8AreWrittenWithReplacementCharacters) {
    TempFolder temp;
    const std::string bad = "radio-\xff\xfe.img";
    fs::copy_file(ExampleImage("v2le"), temp / bad);
    const auto image = (temp / bad).string();
    const auto output = (temp / "out-\xc3").string();  // a lead byte with nothing after it
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"info", image}, {"list", image}, {"map", image}, {"dump", image, "--block", "0"}, {"verify", image},
             {"diff", image, image}, {"unpack", image, "-o", output}, {"pack", output, "-o", output + ".img"}}) {
        auto withJson = args;
        withJson.push_back("--json");
        const auto result = RunTool(withJson);
        ASSERT_EQ(result.code, 0) << args[0] << ": " << result.err;
        const auto doc = json::parse(result.out);
        const std::string field = args[0] == "diff" ? "a" : args[0] == "pack" ? "folder" : "image";
        EXPECT_NE(doc[field].get<std::string>().find("\xef\xbf\xbd"), std::string::npos) << args[0] << ": " << doc[field];
    }
    EXPECT_TRUE(fs::exists(output + ".img"));
}

// A newline in a name would split a line of text: success lines show such a
// name quoted and escaped, as errors do, and other names as given.
TEST(Interface, ControlBytesInNamesAreEscapedInSuccessLines) {
    TempFolder temp;
    fs::copy_file(ExampleImage("v2le"), temp / "radio\n.img");
    const auto image = (temp / "radio\n.img").string();
    const auto folder = (temp / "out\tcp").string();
    const auto shown = [&](const std::string& name) { return "'" + (temp / name).string() + "'"; };
    const struct {
        std::vector<std::string> args;
        std::string line;
    } cases[] = {
        {{"info", image}, "image       " + shown("radio\\x0A.img") + " (256 KiB)\n"},
        {{"verify", image}, shown("radio\\x0A.img") + " (v2le): 0 errors, 0 warnings: passed\n"},
        {{"unpack", image, "-o", folder},
         "from " + shown("radio\\x0A.img") + " (v2le) into " + shown("out\\x09cp") + "\n"},
        {{"pack", folder, "-o", (temp / "plain.img").string()},
         "from " + shown("out\\x09cp") + " into " + (temp / "plain.img").string() + ": v2le"},
    };
    for (const auto& c : cases) {
        const auto result = RunTool(c.args);
        ASSERT_EQ(result.code, 0) << c.args[0] << ": " << result.err;
        EXPECT_NE(result.out.find(c.line), std::string::npos) << result.out;
        EXPECT_EQ(result.out.find("radio\n"), std::string::npos) << result.out;
    }
}

TEST(Interface, MarkupInAnImagesNameIsEscapedInTheSvgTitle) {
    TempFolder temp;
    const auto path = (temp / "a&b<c>\"d\".img").string();
    fs::copy_file(ExampleImage("v2le"), path);
    const auto svg = RunTool({"map", path, "--svg", "-"});
    ASSERT_EQ(svg.code, 0) << svg.err;
    EXPECT_NE(svg.out.find("a&amp;b&lt;c&gt;&quot;d&quot;.img (v2le)"), std::string::npos) << svg.out;
}

}  // namespace
}  // namespace fdipack_cli_test
