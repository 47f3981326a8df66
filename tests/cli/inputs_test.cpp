// Inputs are read safely: only regular files (and standard input where a
// command takes one image), checked against the largest size the work can use
// before anything is read, so that no input hangs the tool or fills memory.
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "cli_support.h"
#include "program_support.h"

namespace fdipack_cli_test {
namespace {

namespace fs = std::filesystem;

// A file of `size` bytes that takes no room on disk.
void Sparse(const fs::path& path, std::uint64_t size) {
    WriteBytes(path, {});
    fs::resize_file(path, size);
}

TEST(Inputs, OnlyRegularFilesWithinTheLimitsAreRead) {
    const struct {
        const char* what;
        std::function<void(const TempFolder&)> prepare;
        std::vector<std::string> args;  // "@" stands for the test's folder
        const char* reason;
    } cases[] = {
        {"a pipe without a writer", [](const TempFolder& t) { ASSERT_EQ(::mkfifo((t / "in").c_str(), 0600), 0); },
         {"info", "@/in"}, "cannot read '@/in': it is a pipe, not a regular file"},
        {"an endless device", [](const TempFolder&) {}, {"verify", "/dev/zero"}, "it is a character device"},
        {"a folder", [](const TempFolder& t) { fs::create_directory(t / "in"); }, {"list", "@/in"}, "it is a folder"},
        {"an image past the format's largest", [](const TempFolder& t) { Sparse(t / "in", 3ull << 30); },
         {"info", "@/in"}, "is 3221225472 bytes, more than the largest image (2147483647 bytes)"},
        {"one byte past the largest image", [](const TempFolder& t) { Sparse(t / "in", 0x80000000); },
         {"diff", "@/in", "@/in"}, "is 2147483648 bytes, more than the largest image"},
        {"a block file larger than any block", [](const TempFolder& t) {
             ASSERT_EQ(RunTool({"unpack", ExampleImage("v5le").string(), "-o", (t / "cp").string()}).code, 0);
             Sparse(t / "cp/CH.bin", 65535ull * 856 + 1); },
         {"pack", "@/cp", "-o", "@/out.img"}, "is 56097961 bytes, more than the largest codeplug block (56097960 bytes)"},
        {"a manifest past the largest read", [](const TempFolder& t) {
             fs::create_directory(t / "cp");
             Sparse(t / "cp/codeplug.json", 1ull << 30); },
         {"pack", "@/cp", "-o", "@/out.img"}, "more than the largest manifest read"},
    };
    for (const auto& c : cases) {
        TempFolder temp;
        c.prepare(temp);
        const auto expand = [&](std::string text) {
            for (auto at = text.find('@'); at != std::string::npos; at = text.find('@', at + 1))
                text.replace(at, 1, temp.Path().string());
            return text;
        };
        std::vector<std::string> args;
        for (const auto& arg : c.args) args.push_back(expand(arg));
        // The program itself, so that an input that blocks shows as a time-out.
        const auto result = RunProgram(args, "/dev/null", temp / "stdout", std::chrono::seconds(20));
        EXPECT_FALSE(result.timedOut) << c.what;
        EXPECT_EQ(result.code, 3) << c.what << ": " << result.err;
        EXPECT_NE(result.err.find(expand(c.reason)), std::string::npos) << c.what << ": " << result.err;
        EXPECT_FALSE(fs::exists(temp / "out.img")) << c.what;
    }
}

TEST(Inputs, ADashReadsTheImageFromStandardInput) {
    TempFolder temp;
    const auto image = ExampleImage("v5be");
    const auto expected = RunTool({"info", image.string(), "--json"});
    const auto sameInfo = [&](const ProgramResult& result) {
        EXPECT_EQ(result.code, 0) << result.err;
        const auto out = ReadBytes(temp / "stdout");
        auto text = std::string(out.begin(), out.end());
        EXPECT_NE(text.find("\"v5be\""), std::string::npos) << text;
        EXPECT_EQ(text.size() + image.string().size(), expected.out.size() + 1) << "only the image's name differs";
    };
    sameInfo(RunProgram({"info", "-", "--json"}, image, temp / "stdout"));

    // Through a pipe that another thread fills.
    const auto pipe = temp / "pipe";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    std::thread writer([&] { WriteBytes(pipe, ReadBytes(image)); });
    sameInfo(RunProgram({"info", "-", "--json"}, pipe, temp / "stdout"));
    writer.join();

    const auto device = RunProgram({"info", "-"}, "/dev/zero", temp / "stdout");
    EXPECT_EQ(device.code, 3);
    EXPECT_NE(device.err.find("standard input: it is a character device"), std::string::npos) << device.err;
    Sparse(temp / "huge", 3ull << 30);
    const auto huge = RunProgram({"unpack", "-", "-o", (temp / "out").string()}, temp / "huge", temp / "stdout");
    EXPECT_EQ(huge.code, 3);
    EXPECT_NE(huge.err.find("standard input is 3221225472 bytes, more than the largest image"), std::string::npos)
        << huge.err;
}

TEST(Inputs, AFullDeviceOnStandardOutputIsReported) {
    const auto result = RunProgram({"info", ExampleImage("v2le").string()}, "/dev/null", "/dev/full");
    EXPECT_EQ(result.code, 3);
    EXPECT_EQ(result.err, "fdipack: error: cannot write to standard output: No space left on device\n");
}

// The program buffers standard output: what is longer than its buffer (the
// dump of a 64 KiB block as JSON, over 200 KB) arrives whole and in order.
TEST(Inputs, StandardOutputLongerThanItsBufferArrivesWhole) {
    TempFolder temp;
    const std::vector<std::string> args{"dump", ExampleImage("v5le").string(), "--block", "0", "--json"};
    const auto result = RunProgram(args, "/dev/null", temp / "stdout");
    ASSERT_EQ(result.code, 0) << result.err;
    const auto expected = RunTool(args).out;
    ASSERT_GT(expected.size(), 2u * 65536);
    EXPECT_EQ(ReadBytes(temp / "stdout"), std::vector<std::uint8_t>(expected.begin(), expected.end()));
}

}  // namespace
}  // namespace fdipack_cli_test
