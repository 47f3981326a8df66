// File names that only POSIX has: bytes that are not UTF-8, which the JSON
// documents show with replacement characters.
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

}  // namespace
}  // namespace fdipack_cli_test
