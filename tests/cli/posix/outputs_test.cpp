// Outputs over what only POSIX tests make: symbolic links and pipes.
#include <filesystem>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "cli_support.h"
#include "refused_outputs.h"

namespace fdipack_cli_test {
namespace {

namespace fs = std::filesystem;

TEST(Outputs, LinksAndPipesInTheWayAreRefused) {
    ExpectRefused({
        {"unpack over a symbolic link to an unpack", [](const TempFolder& t) { fs::create_directory_symlink("cp", t / "w"); },
         {"unpack", "@/radio.img", "-o", "@/w", "--force"}, 3, "is a symbolic link; name the folder itself"},
        {"map over a symbolic link to its image", [](const TempFolder& t) { fs::create_symlink("radio.img", t / "map.svg"); },
         {"map", "@/radio.img", "--svg", "@/map.svg", "--force"}, 2, "is the same file as the input"},
        {"map over a pipe", [](const TempFolder& t) { ASSERT_EQ(::mkfifo((t / "map.svg").c_str(), 0600), 0); },
         {"map", "@/radio.img", "--svg", "@/map.svg", "--force"}, 3, "is a pipe, not a regular file"},
        {"pack over a symbolic link to the manifest", [](const TempFolder& t) {
             fs::create_symlink("cp/codeplug.json", t / "out.img"); },
         {"pack", "@/cp", "-o", "@/out.img", "--force"}, 2, "is the same file as the input"},
    });
}

// A name as long as a file name may be (255 bytes) leaves no room for a
// staging name made from it: every output is staged under a short name.
TEST(Outputs, NamesOfTheLongestLengthAreWritten) {
    TempFolder temp;
    const std::string image = (temp / (std::string(251, 'i') + ".img")).string();
    const std::string folder = (temp / std::string(255, 'f')).string();
    const std::string svg = (temp / (std::string(251, 's') + ".svg")).string();
    const std::vector<std::vector<std::string>> runs{
        {"unpack", ExampleImage("v5le").string(), "-o", folder},
        {"unpack", ExampleImage("v5le").string(), "-o", folder, "--force"},
        {"pack", folder, "-o", image},
        {"pack", folder, "-o", image, "--force"},
        {"map", image, "--svg", svg},
        {"map", image, "--svg", svg, "--force"},
    };
    for (const auto& args : runs) {
        const auto result = RunTool(args);
        EXPECT_EQ(result.code, 0) << args[0] << (args.size() > 4 ? " --force: " : ": ") << result.err;
    }
    EXPECT_EQ(ReadBytes(image), ReadBytes(ExampleImage("v5le")));
    EXPECT_TRUE(fs::is_regular_file(svg));
    EXPECT_EQ(std::distance(fs::directory_iterator(temp.Path()), fs::directory_iterator{}), 3) << "nothing staged is left";
}

}  // namespace
}  // namespace fdipack_cli_test
