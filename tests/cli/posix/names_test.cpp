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
