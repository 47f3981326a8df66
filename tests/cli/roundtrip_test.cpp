// unpack and pack: an unedited unpack of an image that pack made packs back to
// the same bytes, in every format and whatever codeplug size placed the units.
#include <filesystem>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cli_support.h"

namespace fdipack_cli_test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

TEST(RoundTrip, UnpackThenPackRebuildsEveryExampleImageByteForByte) {
    for (const auto& format : kFormats) {
        TempFolder temp;
        const auto folder = (temp / "unpacked").string();
        const auto rebuilt = (temp / "rebuilt.img").string();
        auto result = RunTool({"unpack", ExampleImage(format).string(), "-o", folder});
        ASSERT_EQ(result.code, 0) << format << ": " << result.err;
        result = RunTool({"pack", folder, "-o", rebuilt});
        ASSERT_EQ(result.code, 0) << format << ": " << result.err;
        EXPECT_TRUE(result.err.empty()) << "an unedited folder gives no notice: " << result.err;
        EXPECT_EQ(ReadBytes(rebuilt), ReadBytes(ExampleImage(format))) << format;
    }
}

TEST(RoundTrip, UnpackWritesTheBlocksAndTheManifestOfTheExample) {
    TempFolder temp;
    ASSERT_EQ(RunTool({"unpack", ExampleImage("v2le").string(), "-o", (temp / "out").string()}).code, 0);
    for (const auto& entry : fs::directory_iterator(kExamples / "codeplug"))
        EXPECT_EQ(ReadBytes(temp / "out" / entry.path().filename().string()), ReadBytes(entry.path()))
            << entry.path().filename();
}

TEST(RoundTrip, TheInferredCodeplugSizeReproducesThePlacementOfUnits) {
    // Codeplug sizes that spread the example's units differently over the three
    // blocks that take them: all in one block, a few per block, one per block.
    for (const char* size : {"150000", "30000", "3000", "0"}) {
        TempFolder temp;
        const auto packed = (temp / "packed.img").string();
        ASSERT_EQ(RunTool({"pack", (kExamples / "codeplug").string(), "-o", packed, "--codeplug-size", size}).code, 0)
            << size;
        ASSERT_EQ(RunTool({"unpack", packed, "-o", (temp / "folder").string()}).code, 0) << size;
        ASSERT_EQ(RunTool({"pack", (temp / "folder").string(), "-o", (temp / "again.img").string()}).code, 0) << size;
        EXPECT_EQ(ReadBytes(temp / "again.img"), ReadBytes(packed)) << "codeplug size " << size;
    }
}

TEST(RoundTrip, AnEditedFileIsANoticeAndPacksItsNewBytes) {
    TempFolder temp;
    const auto folder = temp / "folder";
    ASSERT_EQ(RunTool({"unpack", ExampleImage("v5be").string(), "-o", folder.string()}).code, 0);
    auto channels = ReadBytes(folder / "CH.bin");
    channels[0] = 'X';
    channels.push_back(0x42);
    WriteBytes(folder / "CH.bin", channels);

    const auto result = RunTool({"pack", folder.string(), "-o", (temp / "edited.img").string()});
    ASSERT_EQ(result.code, 0) << result.err;
    EXPECT_NE(result.err.find("fdipack: notice: "), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("CH.bin was edited"), std::string::npos) << result.err;

    ASSERT_EQ(RunTool({"unpack", (temp / "edited.img").string(), "-o", (temp / "again").string()}).code, 0);
    EXPECT_EQ(ReadBytes(temp / "again" / "CH.bin"), channels);
}

}  // namespace
}  // namespace fdipack_cli_test
