// Elements beside the codeplug: unpack carries each as a file of its own,
// pack writes it back in its form, diff compares it, and one that cannot be
// read is damage.
#include <filesystem>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fdipack/elements.h>
#include <fdipack/fdipack.h>

#include "cli_support.h"
#include "format/fdi_traits.h"
#include "support/bytes.h"
#include "support/image_builder.h"

namespace fdipack_cli_test {
namespace {

namespace fs = std::filesystem;
using Kestrom::ElementForm;
using Kestrom::ElementToWrite;
using nlohmann::json;

Kestrom::ByteVector Pattern(std::size_t n, std::uint8_t seed) {
    Kestrom::ByteVector bytes(n);
    for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<std::uint8_t>(seed + i * 7);
    return bytes;
}

std::unique_ptr<Kestrom::IFDI> Open(const std::vector<std::uint8_t>& bytes, const std::string& format) {
    return Kestrom::FDIEntity::CreateFDI(bytes, format[1] == '2' ? Kestrom::FDIVersion::V2x : Kestrom::FDIVersion::V5x,
                                         format.ends_with("le") ? Kestrom::ByteOrder::LittleEndian
                                                                : Kestrom::ByteOrder::BigEndian);
}

// The example image of `format` with `elements` written after its codeplug.
fs::path ExampleWith(const std::string& format, const std::vector<ElementToWrite>& elements, const fs::path& to) {
    auto fdi = Open(ReadBytes(ExampleImage(format)), format);
    for (const auto& element : elements) Kestrom::WriteElement(*fdi, element);
    WriteBytes(to, fdi->FDIRawStream());
    return to;
}

// A multi-instance unit's whole data of one granule: three instances of 8
// bytes, the second current.
template <class T>
Kestrom::ByteVector RecordOf(Kestrom::ByteOrder order) {
    using Builder = fdipack_test::ImageBuilder<T>;
    using State = typename Builder::State;
    Builder builder(1, 65536, order, 32);
    builder.MultiInstance(0, 0, {.size = 1, .offset = 1}, 8, {State::Invalid, State::Valid, State::Empty}, Pattern(24, 3));
    return fdipack_test::Slice(builder.bytes(), builder.DataPos(0, 1), 32);
}

Kestrom::ByteVector Record(const std::string& format) {
    const auto order = format.ends_with("le") ? Kestrom::ByteOrder::LittleEndian : Kestrom::ByteOrder::BigEndian;
    return format[1] == '2' ? RecordOf<Kestrom::FDI_TYPE_V2>(order) : RecordOf<Kestrom::FDI_TYPE_V5>(order);
}

// One element of each form and a type-0 element above the codeplug's ids (the
// example's codeplug has 23 units).
std::vector<ElementToWrite> EveryForm(const std::string& format) {
    return {{0, 100, ElementForm::SingleInstance, Pattern(64, 1), {}},
            {1, 0x0100, ElementForm::SingleInstance, Pattern(160, 2), {}},
            {2, 7, ElementForm::MultiInstance, Record(format), {}},
            {15, 0xFFFF, ElementForm::Fragmented, {}, {Pattern(32, 4), Pattern(96, 5), Pattern(64, 6)}}};
}

// What the look-up sees of every element, but where its units lie.
std::vector<Kestrom::ElementEntry> Directory(const fs::path& image, const std::string& format) {
    auto entries = Kestrom::ListElements(*Open(ReadBytes(image), format));
    for (auto& entry : entries) entry.units.clear();
    return entries;
}

TEST(Elements, TheImageOfOneElementBesideTheCodeplugSurvivesUnpackAndPack) {
    for (const auto& format : kFormats) {
        SCOPED_TRACE(format);
        TempFolder temp;
        const auto original =
            ExampleWith(format, {{1, 0x0100, ElementForm::SingleInstance, Pattern(160, 9), {}}}, temp / "original.img");
        const auto folder = temp / "folder";
        const auto unpacked = RunJson({"unpack", original.string(), "-o", folder.string(), "--json"}, 0);
        EXPECT_EQ(unpacked["elements"], json::parse(R"({"count": 1, "bytes": 160, "lost": 0})"));
        EXPECT_TRUE(unpacked["placement_reproduced"]);
        EXPECT_EQ(ReadBytes(folder / "element-1-0x0100.bin"), Pattern(160, 9));

        const auto rebuilt = temp / "rebuilt.img";
        const auto packed = RunTool({"pack", folder.string(), "-o", rebuilt.string()});
        ASSERT_EQ(packed.code, 0) << packed.err;
        EXPECT_NE(packed.out.find("packed 12 blocks (11.8 KiB) and 1 other element (160 B) from"), std::string::npos)
            << packed.out;
        EXPECT_EQ(ReadBytes(rebuilt), ReadBytes(original));

        auto result = RunTool({"diff", original.string(), rebuilt.string()});
        EXPECT_EQ(result.code, 0) << result.out << result.err;
        EXPECT_EQ(result.out, "the codeplugs are the same: 12 blocks, and so is the 1 other element\n");
        result = RunTool({"diff", original.string(), ExampleImage(format).string()});
        EXPECT_EQ(result.code, 1) << result.err;
        EXPECT_EQ(result.out, "removed  element 0x0100 type 1  160 B\n");
        result = RunTool({"diff", ExampleImage(format).string(), folder.string()});
        EXPECT_EQ(result.code, 1) << result.err;
        EXPECT_EQ(result.out, "added    element 0x0100 type 1  160 B\n");
    }
}

TEST(Elements, EveryFormRoundTripsThroughTheFolderAndItsManifest) {
    // A sequence table of one granule names 3 fragments in version 2, 2 in
    // version 5 (entries of 10 and 12 bytes).
    const struct {
        std::string format;
        const char* fragmentSizes;
    } cases[] = {{"v2le", "[[32, 96, 64]]"}, {"v5be", "[[32, 96], [64]]"}};
    for (const auto& [format, fragmentSizes] : cases) {
        SCOPED_TRACE(format);
        TempFolder temp;
        const auto original = ExampleWith(format, EveryForm(format), temp / "original.img");
        const auto folder = temp / "folder";
        ASSERT_EQ(RunTool({"unpack", original.string(), "-o", folder.string()}).code, 0);

        const auto manifest = json::parse(ReadBytes(folder / "codeplug.json"));
        EXPECT_EQ(manifest["schema_version"], 3);
        auto elements = manifest["elements"];
        ASSERT_EQ(elements.size(), 4u);
        for (auto& e : elements) e.erase("sha256");
        EXPECT_EQ(elements[0], json::parse(R"({"type": 0, "id": 100, "form": "single-instance",
                                              "file": "element-0-0x0064.bin", "size": 64})"));
        EXPECT_EQ(elements[2], json::parse(R"({"type": 2, "id": 7, "form": "multi-instance", "instance_count": 3,
                                              "instance_size": 8, "current_instance": 1, "record_size": 32,
                                              "file": "element-2-0x0007.bin", "size": 32})"));
        EXPECT_EQ(elements[3], json::parse(R"({"type": 15, "id": 65535, "form": "fragmented", "fragment_sizes": )" +
                                           std::string(fragmentSizes) +
                                           R"(, "file": "element-15-0xFFFF.bin", "size": 192})"));
        // The record whole, every instance, not only the current one.
        EXPECT_EQ(ReadBytes(folder / "element-2-0x0007.bin"), Record(format));

        const auto rebuilt = temp / "rebuilt.img";
        ASSERT_EQ(RunTool({"pack", folder.string(), "-o", rebuilt.string()}).code, 0);
        EXPECT_EQ(Directory(rebuilt, format), Directory(original, format));
        EXPECT_EQ(ReadBytes(rebuilt), ReadBytes(original));
        ASSERT_EQ(RunTool({"unpack", rebuilt.string(), "-o", (temp / "again").string()}).code, 0);
        for (const auto& entry : fs::directory_iterator(folder))
            EXPECT_EQ(ReadBytes(temp / "again" / entry.path().filename()), ReadBytes(entry.path())) << entry.path();
    }
}

}  // namespace
}  // namespace fdipack_cli_test
