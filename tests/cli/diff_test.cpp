// diff: codeplug-level differences of images and folders, exit 1 when they differ.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cli_support.h"

namespace fdipack_cli_test {
namespace {

// The second operands are the image itself, the examples' folder and an image of the other version
// and byte order. Exit 0 for all three shows that diff compares the blocks of the codeplug and not
// the bytes of the files, which differ between v5le and v2be.
TEST(Diff, AnImageWithItselfAndWithItsOwnFolderIsTheSame) {
    const auto image = ExampleImage("v5le").string();
    for (const auto& other : {image, (kExamples / "codeplug").string(), ExampleImage("v2be").string()}) {
        const auto result = RunTool({"diff", image, other});
        EXPECT_EQ(result.code, 0) << other << ": " << result.out << result.err;
        EXPECT_NE(result.out.find("the codeplugs are the same: 12 blocks"), std::string::npos) << result.out;
    }
}

// A block grown past one codeplug unit is stored after the blocks of one
// unit, wherever the folder lists it: the folder and its pack are the same
// codeplug, compared either way round.
TEST(Diff, AFolderWithABlockGrownPastOneUnitIsTheSameAsItsPack) {
    TempFolder temp;
    const auto folder = temp / "folder";
    ASSERT_EQ(RunTool({"unpack", ExampleImage("v2le").string(), "-o", folder.string()}).code, 0);
    // The manifest stays as unpack wrote it, so pack has to accept a TX.bin of another length: it
    // held 4 bytes and now holds 2000.
    WriteBytes(folder / "TX.bin", std::vector<std::uint8_t>(2000, 0x5A));
    const auto packed = (temp / "packed.img").string();
    ASSERT_EQ(RunTool({"pack", folder.string(), "-o", packed}).code, 0);
    for (const auto& [a, b] : {std::pair{folder.string(), packed}, std::pair{packed, folder.string()}}) {
        const auto result = RunTool({"diff", a, b});
        EXPECT_EQ(result.code, 0) << result.out << result.err;
        EXPECT_NE(result.out.find("the codeplugs are the same: 12 blocks"), std::string::npos) << result.out;
    }
}

TEST(Diff, OneChangedBlockIsNamedWithItsByteRanges) {
    TempFolder temp;
    const auto folder = temp / "folder";
    ASSERT_EQ(RunTool({"unpack", ExampleImage("v2le").string(), "-o", folder.string()}).code, 0);
    auto zones = ReadBytes(folder / "ZN.bin");
    // XOR with 0xFF inverts every bit, so the three bytes differ whatever the example holds.
    // Offsets 0x10 and 0x11 touch and must be reported as one range, while 0x40 stands alone.
    zones[0x10] ^= 0xFF;
    zones[0x11] ^= 0xFF;
    zones[0x40] ^= 0xFF;
    WriteBytes(folder / "ZN.bin", zones);
    const auto changed = (temp / "changed.img").string();
    ASSERT_EQ(RunTool({"pack", folder.string(), "-o", changed}).code, 0);

    auto result = RunTool({"diff", ExampleImage("v2le").string(), changed});
    EXPECT_EQ(result.code, 1) << result.err;
    // The whole output is compared, so a line for another block would fail too. A range in the
    // text includes its last byte: 0x0010-0x0011 is two bytes long.
    EXPECT_EQ(result.out, "changed  ZN  bytes 0x0010-0x0011, 0x0040\n");

    result = RunTool({"diff", "--json", ExampleImage("v2le").string(), changed});
    EXPECT_EQ(result.code, 1);
    const auto doc = nlohmann::json::parse(result.out);
    EXPECT_FALSE(doc["identical"]);
    ASSERT_EQ(doc["changed"].size(), 1u);
    EXPECT_EQ(doc["changed"][0]["id"], "ZN");
    // In JSON the end is one past the last byte: 0x10 to 0x11 becomes 16 to 18, and the single
    // byte 0x40 becomes 64 to 65.
    EXPECT_EQ(doc["changed"][0]["ranges"], nlohmann::json::parse(R"([{"begin":16,"end":18},{"begin":64,"end":65}])"));
    EXPECT_TRUE(doc["added"].empty());
    EXPECT_TRUE(doc["removed"].empty());
}

TEST(Diff, AddedRemovedAndResizedBlocks) {
    TempFolder temp;
    const auto folder = temp / "folder";
    ASSERT_EQ(RunTool({"unpack", ExampleImage("v2le").string(), "-o", folder.string()}).code, 0);
    // Drop AL, add a second PR block, and grow TX by one byte.
    auto manifest = nlohmann::ordered_json::parse(ReadBytes(folder / "codeplug.json"));
    // A reference, so that erasing and adding change the manifest that is written back below.
    auto& blocks = manifest["blocks"];
    for (auto it = blocks.begin(); it != blocks.end(); ++it)
        if ((*it)["id"] == "AL") {
            // Erasing makes the iterator invalid, so the loop must end here and not go on to ++it.
            blocks.erase(it);
            break;
        }
    // The new entry names the file that the first PR uses, so the two blocks hold the same bytes
    // and only the occurrence tells them apart.
    blocks.push_back({{"id", "PR"}, {"file", "PR.bin"}});
    const auto text = manifest.dump(2);
    WriteBytes(folder / "codeplug.json", std::vector<std::uint8_t>(text.begin(), text.end()));
    auto tx = ReadBytes(folder / "TX.bin");
    // TX had bytes 0 to 3; the new one lands at offset 4, the one range the text is to show.
    tx.push_back(0x10);
    WriteBytes(folder / "TX.bin", tx);

    const auto result = RunTool({"diff", ExampleImage("v2le").string(), folder.string()});
    EXPECT_EQ(result.code, 1) << result.err;
    EXPECT_NE(result.out.find("removed  AL  40 B\n"), std::string::npos) << result.out;
    // The text gives AL, a first occurrence, without a number and the second PR with one; the JSON
    // rows below carry the occurrence for both.
    EXPECT_NE(result.out.find("added    PR #2  64 B\n"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("changed  TX  4 B -> 5 B, bytes 0x0004\n"), std::string::npos) << result.out;

    const auto doc = RunJson({"diff", "--json", ExampleImage("v2le").string(), folder.string()}, 1);
    EXPECT_EQ(doc["removed"], nlohmann::json::parse(R"([{"id": "AL", "occurrence": 1, "size": 40}])"));
    EXPECT_EQ(doc["added"], nlohmann::json::parse(R"([{"id": "PR", "occurrence": 2, "size": 64}])"));
    ASSERT_EQ(doc["changed"].size(), 1u);
    EXPECT_EQ(doc["changed"][0]["id"], "TX");
    EXPECT_EQ(doc["changed"][0]["size_a"], 4);
    EXPECT_EQ(doc["changed"][0]["size_b"], 5);
}

}  // namespace
}  // namespace fdipack_cli_test
