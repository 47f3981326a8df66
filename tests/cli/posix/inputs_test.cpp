// Inputs that are not regular files, run through the program itself so that
// an input that blocks shows as a time-out: a pipe without a writer, an
// endless device, and standard input and output of every kind.
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "cli_support.h"
#include "format/fdi_traits.h"
#include "program_support.h"
#include "refused_inputs.h"
#include "support/image_builder.h"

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

// A size that no image has is refused from the size alone: the program,
// given far less memory than the file holds, says why as it does for a
// small file, instead of running out of memory reading it.
TEST(Inputs, ASizeNoImageHasIsRefusedWithoutReadingTheFile) {
    if (!AddressSpaceCanBeLimited()) GTEST_SKIP() << "the address space of this build cannot be limited";
    TempFolder temp;
    SparseFile(temp / "huge.img", 0x7FFFFFFF);
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"info", (temp / "huge.img").string()}, {"verify", (temp / "huge.img").string(), "--format", "v5le"},
             {"diff", (temp / "huge.img").string(), ExampleImage("v2le").string()}}) {
        const auto result = RunProgram(args, "/dev/null", temp / "stdout", std::chrono::seconds(20), 256ull << 20);
        EXPECT_EQ(result.code, 4) << args[0] << ": " << result.err;
        EXPECT_NE(result.err.find("huge.img: "), std::string::npos) << result.err;
        EXPECT_NE(result.err.find("the image is 2147483647 bytes, not a multiple of 65536 or 131072"), std::string::npos)
            << result.err;
    }
}

// `blocks` blocks of 64 KiB, all but the last in use, every header slot of
// them a valid unit header: the most rows an image of its size can list.
using V5 = Kestrom::FDI_TYPE_V5;
constexpr int kSlotsPerBlock = (65536 - 16) / fdipack_test::ImageBuilder<V5>::kHeaderSize;

std::vector<std::uint8_t> EveryHeaderSlotValid(int blocks) {
    fdipack_test::ImageBuilder<V5> image(blocks, 65536);
    image.BlocksInUse(blocks - 1);
    for (int b = 0; b + 1 < blocks; ++b)
        for (int slot = 0; slot < kSlotsPerBlock; ++slot)
            image.Header(b, slot, {.id = static_cast<std::uint64_t>(slot)});
    return image.bytes();
}

// The document is one whole document however many rows it has, and the rows
// are not held: a 4 MiB image of 344,000 rows (over 100 MB of JSON) lists in
// an address space of 64 MiB.
TEST(Inputs, ListingEveryHeaderSlotAsJsonTakesMemoryOfTheImageNotOfTheDocument) {
    TempFolder temp;
    WriteBytes(temp / "small.img", EveryHeaderSlotValid(3));
    const auto doc = RunJson({"list", (temp / "small.img").string(), "--json"}, 0);
    ASSERT_EQ(doc["units"].size(), 2u * kSlotsPerBlock);
    EXPECT_EQ(doc["units"][kSlotsPerBlock]["block"], 1);
    if (!AddressSpaceCanBeLimited()) GTEST_SKIP() << "the address space of this build cannot be limited";
    WriteBytes(temp / "large.img", EveryHeaderSlotValid(64));
    const auto result = RunProgram({"list", (temp / "large.img").string(), "--json"}, "/dev/null", "/dev/null",
                                   std::chrono::seconds(60), 64ull << 20);
    EXPECT_EQ(result.code, 0) << result.err;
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
