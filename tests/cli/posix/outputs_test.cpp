// Outputs over what only POSIX tests make: symbolic links and pipes.
#include <filesystem>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "cli_support.h"
#include "program_support.h"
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

// The program's standard output takes the image's bytes as they are.
TEST(Outputs, ThePackedImageGoesThroughTheProgramsStandardOutput) {
    TempFolder temp;
    const auto result = RunProgram({"pack", (kExamples / "codeplug").string(), "-o", "-"}, "/dev/null", temp / "stdout");
    ASSERT_EQ(result.code, 0) << result.err;
    EXPECT_EQ(ReadBytes(temp / "stdout"), ReadBytes(ExampleImage("v2le")));
}

}  // namespace
}  // namespace fdipack_cli_test
