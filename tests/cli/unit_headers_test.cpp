// What the commands that explain images say of each unit header: its status in
// list, info and dump, and each way verify finds it at fault, with the values.
#include <functional>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cli_support.h"
#include "format/fdi_traits.h"
#include "support/image_builder.h"

namespace fdipack_cli_test {
namespace {

using Kestrom::ByteOrder;
using Kestrom::FDI_TYPE_V2;
using Kestrom::FDI_TYPE_V5;
using nlohmann::json;

constexpr int kBlock = 65536;

// Four blocks of 64 KiB, granularity 32, blocks 0 to 2 in use; block 0 holds
// one sound unit of element 0x10.
template <class T>
fdipack_test::ImageBuilder<T> Blocks(ByteOrder order) {
    fdipack_test::ImageBuilder<T> image(4, kBlock, order);
    image.BlocksInUse(3).Header(0, 0, {.id = 0x10, .size = 1, .offset = 1});
    return image;
}

TEST(UnitHeaders, EveryStatusIsNamedAndCounted) {
    using T = FDI_TYPE_V2;  // the only version with a not-used state
    auto image = Blocks<T>(ByteOrder::BigEndian);
    image.Header(0, 1, {.id = 0x11, .offset = 2, .status = T::UNIT_STATUS_INVALID})
        .Header(0, 2, {.id = 0x12, .offset = 3, .status = T::UNIT_STATUS_NOT_USED})
        .Header(0, 3, {.id = 0x13, .offset = 4, .status = 0x5A});
    TempFolder temp;
    const auto path = (temp / "image").string();
    WriteBytes(path, image.bytes());

    const auto units = RunJson({"list", "--json", path, "--format", "v2be"}, 0)["units"];
    ASSERT_EQ(units.size(), 4u) << units.dump(1);
    const char* const statuses[] = {"valid", "invalid", "not-used", "unknown(0x5A)"};
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(units[i]["status"], statuses[i]) << i;

    const auto elements = RunJson({"info", "--json", path, "--format", "v2be"}, 0)["elements"];
    EXPECT_EQ(elements["unit_headers"], 4);
    EXPECT_EQ(elements["valid"], 1);
    EXPECT_EQ(elements["invalid"], 1);
    EXPECT_EQ(elements["not_used"], 1);
    EXPECT_EQ(elements["unknown_status"], 1);

    const auto dump = RunTool({"dump", path, "--format", "v2be", "--block", "0"});
    EXPECT_EQ(dump.code, 0) << dump.err;
    for (const char* named : {", invalid", ", not-used", ", unknown"})
        EXPECT_NE(dump.out.find(named), std::string::npos) << named << "\n" << dump.out;
}

// A block in use without units is free space from its empty first slot up to
// its block header; a unit
// whose data runs past the image's end is shown without it.
TEST(UnitHeaders, DumpShowsWhatLiesWhereUnitsAreMissingOrOutside) {
    auto image = Blocks<FDI_TYPE_V5>(ByteOrder::LittleEndian);
    image.Header(2, 0, {.id = 0x20, .size = 3000, .offset = 1});
    TempFolder temp;
    const auto path = (temp / "image").string();
    WriteBytes(path, image.bytes());

    const auto block = RunJson({"dump", "--json", path, "--format", "v5le", "--block", "1"}, 0)["items"];
    ASSERT_EQ(block.size(), 3u) << block.dump(1);
    EXPECT_EQ(block[0]["title"], "empty header slot: ends the header list");
    EXPECT_EQ(block[1]["title"], "free space");
    EXPECT_EQ(block[1]["position"], kBlock + 12);
    EXPECT_EQ(block[1]["length"], kBlock - 12 - 16);
    EXPECT_EQ(block[2]["title"], "block header of block 1");

    const auto element = RunJson({"dump", "--json", path, "--format", "v5le", "--element", "0x20"}, 0)["items"];
    ASSERT_EQ(element.size(), 2u) << element.dump(1);
    EXPECT_EQ(element[1]["title"], "data lies outside the image");
    EXPECT_EQ(element[1]["position"], 3 * kBlock - 16 - 32);
    EXPECT_EQ(element[1]["length"], 0);
}

// Each fault of a header in block 2 (whose slot 0 lies at 0x20000), found by
// verify: the check, the offset and the values the message gives.
TEST(UnitHeaders, VerifyNamesEachFaultOfAHeaderWithItsValues) {
    using T = FDI_TYPE_V5;
    using Builder = fdipack_test::ImageBuilder<T>;
    constexpr std::int64_t kSlot0 = 2 * kBlock, H = Builder::kHeaderSize;
    constexpr auto kInvalid = T::UNIT_STATUS_INVALID;
    // The largest Offset the location checks allow: the data then starts 48
    // bytes into the block, over a header in slot 3.
    constexpr std::uint64_t kMaxOffset = (kBlock - 16 - 2 * H) / 32;
    struct Case {
        const char* name;
        std::function<void(Builder&)> layout;
        const char* severity;
        std::int64_t offset;
        const char* message;
    };
    const Case cases[] = {
        {"an Offset past the block", [](Builder& b) { b.Header(2, 0, {.id = 0x20, .offset = 4096}); }, "error", kSlot0,
         "unit header 0 of block 2 (element 0x0020 type 0) fails the location checks: its Offset 4096 lies beyond "
         "its block of 65536 bytes"},
        {"a Size of 0", [](Builder& b) { b.Header(2, 0, {.id = 0x20, .size = 0, .offset = 1}); }, "error", kSlot0,
         "fails the location checks: its Size is 0"},
        {"data over the header list",
         [](Builder& b) {
             for (int s = 0; s < 3; ++s) b.Header(2, s, {.id = 0x21, .status = kInvalid});
             b.Header(2, 3, {.id = 0x20, .offset = kMaxOffset});
         },
         "error", kSlot0 + 3 * H, "fails the location checks: its data at 0x00020030 overlaps the header list"},
        {"data past the image's end", [](Builder& b) { b.Header(2, 0, {.id = 0x20, .size = 3000, .offset = 1}); },
         "error", kSlot0, "fails the location checks: its data (96000 bytes at 0x0002FFD0) runs past the image's end"},
        {"an attribute without meaning", [](Builder& b) { b.Header(2, 0, {.id = 0x20, .offset = 1, .attribute = 5}); },
         "warning", kSlot0, "unit header 0 of block 2 (element 0x0020 type 0): attribute 5 has no meaning"},
        {"two units over the same bytes",
         [](Builder& b) { b.Header(2, 0, {.id = 0x20, .offset = 2}).Header(2, 1, {.id = 0x21, .size = 2, .offset = 3}); },
         "error", kSlot0 + H,
         "unit header 1 of block 2 (element 0x0021 type 0): its data overlaps that of unit header 0"},
        {"a header list that fills its block",
         [](Builder& b) {
             for (int s = 0; s < (kBlock - 16) / H; ++s) b.Header(2, s, {.id = 0x21, .status = kInvalid});
         },
         "error", kSlot0, "block 2: the header list has no empty slot before the block header"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto image = Blocks<T>(ByteOrder::LittleEndian);
        c.layout(image);
        TempFolder temp;
        WriteBytes(temp / "image", image.bytes());
        const auto result = RunTool({"verify", "--json", (temp / "image").string(), "--format", "v5le"});
        const auto doc = json::parse(result.out);
        bool found = false;
        for (const auto& f : doc["findings"])
            found = found || (f["severity"] == c.severity && f["check"] == "unit-header" && f["offset"] == c.offset &&
                              f["message"].get<std::string>().find(c.message) != std::string::npos);
        EXPECT_TRUE(found) << doc.dump(1);
    }
}

}  // namespace
}  // namespace fdipack_cli_test
