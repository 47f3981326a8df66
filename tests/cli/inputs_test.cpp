// Inputs are read safely: only regular files (and standard input where a
// command takes one image), checked against the largest size the work can use
// before anything is read, so that no input fills memory. Pipes and devices:
// posix/inputs_test.cpp.
#include <filesystem>

#include <gtest/gtest.h>

#include "cli_support.h"
#include "refused_inputs.h"

namespace fdipack_cli_test {
namespace {

namespace fs = std::filesystem;

TEST(Inputs, FoldersAndFilesLargerThanTheWorkCanUseAreRefused) {
    ExpectRefused(
        {
            {"a folder", [](const TempFolder& t) { fs::create_directory(t / "in"); }, {"list", "@/in"}, "it is a folder"},
            {"an image past the format's largest", [](const TempFolder& t) { SparseFile(t / "in", 3ull << 30); },
             {"info", "@/in"}, "is 3221225472 bytes, more than the largest image (2147483647 bytes)"},
            {"one byte past the largest image", [](const TempFolder& t) { SparseFile(t / "in", 0x80000000); },
             {"diff", "@/in", "@/in"}, "is 2147483648 bytes, more than the largest image"},
            {"a block file larger than any block", [](const TempFolder& t) {
                 ASSERT_EQ(RunTool({"unpack", ExampleImage("v5le").string(), "-o", (t / "cp").string()}).code, 0);
                 SparseFile(t / "cp/CH.bin", 65535ull * 856 + 1); },
             {"pack", "@/cp", "-o", "@/out.img"}, "is 56097961 bytes, more than the largest codeplug block (56097960 bytes)"},
            {"a manifest past the largest read", [](const TempFolder& t) {
                 fs::create_directory(t / "cp");
                 SparseFile(t / "cp/codeplug.json", 1ull << 30); },
             {"pack", "@/cp", "-o", "@/out.img"}, "more than the largest manifest read"},
        },
        [](const std::vector<std::string>& args, const TempFolder&) {
            const auto result = RunTool(args);
            return RunOutcome{result.code, result.err};
        });
}

}  // namespace
}  // namespace fdipack_cli_test
