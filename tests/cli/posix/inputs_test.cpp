// Inputs that are not regular files, run through the program itself so that
// an input that blocks shows as a time-out: a pipe without a writer, an
// endless device, and standard input and output of every kind.
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "cli_support.h"
#include "program_support.h"
#include "refused_inputs.h"

namespace fdipack_cli_test {
namespace {

namespace fs = std::filesystem;

TEST(Inputs, PipesAndDevicesAreRefusedWithoutWaiting) {
    ExpectRefused(
        {
            {"a pipe without a writer", [](const TempFolder& t) { ASSERT_EQ(::mkfifo((t / "in").c_str(), 0600), 0); },
             {"info", "@/in"}, "cannot read '@/in': it is a pipe, not a regular file"},
            {"an endless device", [](const TempFolder&) {}, {"verify", "/dev/zero"}, "it is a character device"},
        },
        [](const std::vector<std::string>& args, const TempFolder& temp) {
            const auto result = RunProgram(args, "/dev/null", temp / "stdout", std::chrono::seconds(20));
            return RunOutcome{result.code, result.err, result.timedOut};
        });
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

    // Text names it as errors do.
    const auto unpacked = RunProgram({"unpack", "-", "-o", (temp / "cp").string()}, image, temp / "stdout");
    EXPECT_EQ(unpacked.code, 0) << unpacked.err;
    const auto line = ReadBytes(temp / "stdout");
    EXPECT_NE(std::string(line.begin(), line.end()).find(") from standard input (v5be) into "), std::string::npos);

    const auto device = RunProgram({"info", "-"}, "/dev/zero", temp / "stdout");
    EXPECT_EQ(device.code, 3);
    EXPECT_NE(device.err.find("standard input: it is a character device"), std::string::npos) << device.err;
    SparseFile(temp / "huge", 3ull << 30);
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
