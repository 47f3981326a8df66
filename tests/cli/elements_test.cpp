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

// Byte i is seed + 7 * i modulo 256, so seed 9 gives 9, 16, 23 and so on. As 7 is odd, a value
// comes back only after 256 bytes, and two seeds of different value differ at every offset, so a
// shifted or swapped piece of data shows up in a comparison.
Kestrom::ByteVector Pattern(std::size_t n, std::uint8_t seed) {
    Kestrom::ByteVector bytes(n);
    for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<std::uint8_t>(seed + i * 7);
    return bytes;
}

std::unique_ptr<Kestrom::IFDI> Open(const std::vector<std::uint8_t>& bytes, const std::string& format) {
    // The second character of the format name decides the version and the last two the byte order:
    // "v2be" opens as V2x, big-endian. Any digit but 2 is taken for version 5, which suffices for
    // the names in kFormats.
    return Kestrom::FDIEntity::CreateFDI(bytes, format[1] == '2' ? Kestrom::FDIVersion::V2x : Kestrom::FDIVersion::V5x,
                                         format.ends_with("le") ? Kestrom::ByteOrder::LittleEndian
                                                                : Kestrom::ByteOrder::BigEndian);
}

// The example image of `format` with `elements` written after its codeplug.
fs::path ExampleWith(const std::string& format, const std::vector<ElementToWrite>& elements, const fs::path& to) {
    auto fdi = Open(ReadBytes(ExampleImage(format)), format);
    // The elements are written in the order of the list, one after another into the same open
    // image, so a test that wants two comparable images lists them in the same order.
    for (const auto& element : elements) Kestrom::WriteElement(*fdi, element);
    WriteBytes(to, fdi->FDIRawStream());
    return to;
}

// A multi-instance unit's whole data of one granule: three instances of 8
// bytes, the second current, or (`current` false) none.
template <class T>
Kestrom::ByteVector RecordOf(Kestrom::ByteOrder order, bool current) {
    using Builder = fdipack_test::ImageBuilder<T>;
    using State = typename Builder::State;
    Builder builder(1, 65536, order, 32);
    // The 24 bytes of the pattern are the three instances of 8 bytes one after the other. With
    // `current` false the first two are Invalid and the third Empty, so no instance is left that a
    // look-up could give.
    builder.MultiInstance(0, 0, {.size = 1, .offset = 1}, 8,
                          {State::Invalid, current ? State::Valid : State::Invalid, State::Empty}, Pattern(24, 3));
    // The slice takes the full granule of 32 bytes, not just the 24 of the instances: the other 8
    // belong to the record too, and the tests store and compare it whole.
    return fdipack_test::Slice(builder.bytes(), builder.DataPos(0, 1), 32);
}

// The record is built in the version and byte order of the image it goes into, because it is
// handed over as finished bytes; one of another format would not be the same record there.
Kestrom::ByteVector Record(const std::string& format, bool current = true) {
    const auto order = format.ends_with("le") ? Kestrom::ByteOrder::LittleEndian : Kestrom::ByteOrder::BigEndian;
    return format[1] == '2' ? RecordOf<Kestrom::FDI_TYPE_V2>(order, current)
                            : RecordOf<Kestrom::FDI_TYPE_V5>(order, current);
}

// One element of each form and a type-0 element above the codeplug's ids (the
// example's codeplug has 23 units).
std::vector<ElementToWrite> EveryForm(const std::string& format) {
    // The entries rise by type and id, and the tests below index the manifest and the info rows by
    // that order: 0 is type 0, 2 the multi-instance element, 3 the fragmented one. The fragmented
    // element leaves its own bytes empty and gives three fragments instead, 32 + 96 + 64 = 192
    // bytes together.
    return {{0, 100, ElementForm::SingleInstance, Pattern(64, 1), {}},
            {1, 0x0100, ElementForm::SingleInstance, Pattern(160, 2), {}},
            {2, 7, ElementForm::MultiInstance, Record(format), {}},
            {15, 0xFFFF, ElementForm::Fragmented, {}, {Pattern(32, 4), Pattern(96, 5), Pattern(64, 6)}}};
}

// What the look-up sees of every element, but where its units lie.
std::vector<Kestrom::ElementEntry> Directory(const fs::path& image, const std::string& format) {
    auto entries = Kestrom::ListElements(*Open(ReadBytes(image), format));
    // Cleared so that comparing two directories compares the elements themselves and does not fail
    // merely because a unit lies elsewhere.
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
        // An exact comparison: the codeplug's own units must not be counted here, and nothing may
        // be lost.
        EXPECT_EQ(unpacked["elements"], json::parse(R"({"count": 1, "bytes": 160, "lost": 0})"));
        EXPECT_TRUE(unpacked["placement_reproduced"]);
        // The file name is made of the type in decimal and the id as four hex digits.
        EXPECT_EQ(ReadBytes(folder / "element-1-0x0100.bin"), Pattern(160, 9));
        // An earlier unpack's folder, element files and all, is replaced.
        EXPECT_EQ(RunTool({"unpack", original.string(), "-o", folder.string(), "--force"}).code, 0);

        const auto rebuilt = temp / "rebuilt.img";
        const auto packed = RunTool({"pack", folder.string(), "-o", rebuilt.string()});
        ASSERT_EQ(packed.code, 0) << packed.err;
        EXPECT_NE(packed.out.find("packed 12 blocks (11.8 KiB) and 1 other element (160 B) from"), std::string::npos)
            << packed.out;
        // Equality byte for byte is stricter than an empty diff: it also covers where the units
        // lie, which the diff below does not report.
        EXPECT_EQ(ReadBytes(rebuilt), ReadBytes(original));

        auto result = RunTool({"diff", original.string(), rebuilt.string()});
        EXPECT_EQ(result.code, 0) << result.out << result.err;
        EXPECT_EQ(result.out, "the codeplugs are the same: 12 blocks, and so is the 1 other element\n");
        // An element that only the first operand has is "removed", one that only the second has is
        // "added". The second of these runs gives the folder in place of the image, so its element
        // file has to be read through the manifest as well.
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
        // Each inner list holds the fragments of one sequence table. 32 / 10 leaves room for 3
        // entries, so version 2 puts 32, 96 and 64 in one table; 32 / 12 leaves room for 2, so in
        // version 5 the 64 moves to a second table.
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
        // The hash follows from the content, which is compared through the files; without it the
        // rows can be compared as whole objects. `elements` is a copy, so the manifest itself
        // stays as read.
        for (auto& e : elements) e.erase("sha256");
        EXPECT_EQ(elements[0], json::parse(R"({"type": 0, "id": 100, "form": "single-instance",
                                              "file": "element-0-0x0064.bin", "size": 64})"));
        // The current instance is counted from 0, so 1 is the second of the three. The size is
        // that of the file, which holds the record of 32 bytes and not the 8 bytes of one
        // instance.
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
        // The directories come first because a difference there points at an element, where the
        // comparison of the raw bytes only says that something differs.
        EXPECT_EQ(Directory(rebuilt, format), Directory(original, format));
        EXPECT_EQ(ReadBytes(rebuilt), ReadBytes(original));
        ASSERT_EQ(RunTool({"unpack", rebuilt.string(), "-o", (temp / "again").string()}).code, 0);
        // The loop also meets codeplug.json, so the manifest of the second unpack must equal the
        // first one to the byte. A file missing from the second folder is read as empty and so
        // fails against one with content.
        for (const auto& entry : fs::directory_iterator(folder))
            EXPECT_EQ(ReadBytes(temp / "again" / entry.path().filename()), ReadBytes(entry.path())) << entry.path();
    }
}

TEST(Elements, InfoListAndVerifyCountThemApartFromTheCodeplugByForm) {
    TempFolder temp;
    const auto image = ExampleWith("v5be", EveryForm("v5be"), temp / "image.img").string();
    // 24 is the codeplug's 23 units and its map. The two single-instance elements are type 0 id
    // 100 and type 1 id 0x0100: the type-0 one counts as other although it shares its type with
    // the codeplug.
    const std::string census = "24 of the codeplug, 4 other (2 single-instance, 1 multi-instance, 1 fragmented)";
    for (const auto& command : {"info", "list", "verify"}) {
        const auto result = RunTool({command, image});
        EXPECT_EQ(result.code, 0) << command << ": " << result.err;
        EXPECT_NE(result.out.find(census), std::string::npos) << command << ": " << result.out;
    }
    const auto counts = json::parse(R"({"codeplug": 24, "other": 4, "other_by_form": {"single-instance": 2,
        "multi-instance": 1, "fragmented": 1}, "other_unreadable": 0})");
    EXPECT_EQ(RunJson({"verify", "--json", image}, 0)["elements"], counts);
    EXPECT_EQ(RunJson({"list", "--json", image}, 0)["elements"], counts);
    // info adds a row for each element under "others", so its object is not compared with `counts`
    // as a whole.
    const auto info = RunJson({"info", "--json", image}, 0)["elements"];
    EXPECT_EQ(info["other"], 4);
    // Here the size is 8, what a look-up gives for the current instance, while the manifest of an
    // unpacked folder says 32 for the whole record.
    EXPECT_EQ(info["others"][2],
              json::parse(R"({"type": 2, "id": 7, "form": "multi-instance", "size": 8, "fault": null})"));
    // Each unit names the form of its element: a group table, two sequence
    // tables and three fragments.
    std::size_t fragmentedUnits = 0;
    const auto listed = RunJson({"list", "--json", image, "--type", "15"}, 0);
    for (const auto& row : listed["units"]) {
        EXPECT_EQ(row["form"], "fragmented");
        EXPECT_EQ(row["codeplug"], false);
        ++fragmentedUnits;
    }
    // The number holds for version 5, where the three fragments need two sequence tables: 1 + 2 +
    // 3. In a version 2 image one table would do, which makes 5. It also guards the loop, which
    // would pass unseen on an empty list.
    EXPECT_EQ(fragmentedUnits, 6u);
}

TEST(Elements, DiffNamesEachElementChangedInFormOrBytes) {
    TempFolder temp;
    const auto bytes = Pattern(160, 9);
    auto changed = bytes;
    changed[0x20] ^= 1;
    // Head and tail split the 160 bytes into 64 and 96. Joined they are the same data, so the
    // element 0x0100 of `b` differs from that of `a` in its form alone.
    const Kestrom::ByteVector head(bytes.begin(), bytes.begin() + 64), tail(bytes.begin() + 64, bytes.end());
    const auto a = ExampleWith("v2le",
                               {{1, 0x0100, ElementForm::SingleInstance, bytes, {}},
                                {3, 2, ElementForm::SingleInstance, bytes, {}},
                                {4, 5, ElementForm::SingleInstance, Pattern(32, 1), {}}},
                               temp / "a.img");
    const auto b = ExampleWith("v2le",
                               {{1, 0x0100, ElementForm::Fragmented, {}, {head, tail}},
                                {3, 2, ElementForm::SingleInstance, changed, {}},
                                {4, 5, ElementForm::SingleInstance, Pattern(32, 1), {}}},
                               temp / "b.img");
    auto result = RunTool({"diff", a.string(), b.string()});
    EXPECT_EQ(result.code, 1) << result.err;
    // The third element is the same in both images and must not get a line.
    EXPECT_EQ(result.out,
              "changed  element 0x0100 type 1  single-instance -> fragmented, the same bytes\n"
              "changed  element 0x0002 type 3  bytes 0x0020\n");
    const auto doc = RunJson({"diff", "--json", a.string(), b.string()}, 1);
    EXPECT_FALSE(doc["identical"]);
    EXPECT_EQ(doc["elements"]["compared"], 3);
    // The single flipped bit at 0x20 gives the range from 32 to 33, end excluded. The element that
    // changed only its form is row 0, so this one is row 1.
    EXPECT_EQ(doc["elements"]["changed"][1], json::parse(R"({"type": 3, "id": 2, "form_a": "single-instance",
        "form_b": "single-instance", "size_a": 160, "size_b": 160, "ranges": [{"begin": 32, "end": 33}]})"));
    // `compared` counts the elements looked at, not the differences, so it stays 3 for an image
    // against itself.
    EXPECT_EQ(RunJson({"diff", "--json", a.string(), a.string()}, 0)["elements"],
              json::parse(R"({"compared": 3, "added": [], "removed": [], "changed": []})"));
}

// The example of `format` beside a multi-instance element 0x0007 of type 2
// whose record has no current instance; gives the look-up's fault.
std::string ExampleWithUnreadableRecord(const std::string& format, const fs::path& to) {
    // The element is first written with a readable record, so that the look-up can tell where its
    // data lies; only then are those bytes replaced.
    ExampleWith(format, {{2, 7, ElementForm::MultiInstance, Record(format), {}}}, to);
    auto bytes = ReadBytes(to);
    // back() relies on the list ending with the element of type 2, after those of type 0 that the
    // codeplug takes.
    const auto entry = Kestrom::ListElements(*Open(bytes, format)).back();
    const auto broken = Record(format, false);
    // The broken record has the same 32 bytes of length as the one it covers, so nothing beside it
    // is touched and the missing current instance is the only damage.
    std::copy(broken.begin(), broken.end(), bytes.begin() + static_cast<std::ptrdiff_t>(entry.units.at(0).dataPosition));
    WriteBytes(to, bytes);
    // The changed bytes are opened anew, so the fault is the one the commands will meet when they
    // read the file.
    const auto fault = Kestrom::ListElements(*Open(bytes, format)).back().fault;
    // A fatal ASSERT works only in functions that return void, so this one notes the failure and
    // the return below guards against the empty optional.
    EXPECT_TRUE(fault.has_value());
    return fault ? fault->message : "";
}

TEST(Elements, OneThatCannotBeReadIsDamageThatUnpackRefusesOrRecordsAsLost) {
    TempFolder temp;
    const auto image = temp / "damaged.img";
    const auto fault = ExampleWithUnreadableRecord("v5le", image);
    const std::string named = "element 0x0007 type 2 cannot be read: " + fault;

    auto result = RunTool({"unpack", image.string(), "-o", (temp / "refused").string()});
    EXPECT_EQ(result.code, 1) << result.err;
    EXPECT_NE(result.err.find(named), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("unpack --ignore-damage or --salvage unpacks the rest"), std::string::npos) << result.err;
    // The refusal must come without leaving a folder behind.
    EXPECT_FALSE(fs::exists(temp / "refused"));
    result = RunTool({"diff", image.string(), ExampleImage("v5le").string()});
    // Exit 4 sets a diff that could not be made apart from exit 1, which says that the operands
    // differ.
    EXPECT_EQ(result.code, 4) << result.err;
    EXPECT_NE(result.err.find(named), std::string::npos) << result.err;
    result = RunTool({"diff", image.string(), ExampleImage("v5le").string(), "--ignore-damage"});
    // With the damage ignored the unreadable element is left out of the comparison, and what
    // remains equals the plain example.
    EXPECT_EQ(result.code, 0) << result.err;
    result = RunTool({"verify", image.string()});
    EXPECT_EQ(result.code, 1);
    EXPECT_NE(result.out.find("element 0x0007 type 2 fails look-up: " + fault), std::string::npos) << result.out;
    // One element appears twice in this line: under its form, which is still known, and as
    // unreadable.
    EXPECT_NE(result.out.find("24 of the codeplug, 1 other (1 multi-instance, 1 unreadable)"), std::string::npos)
        << result.out;
    EXPECT_EQ(RunJson({"info", "--json", image.string()}, 0)["elements"]["others"][0]["fault"], fault);

    // Both flags write the same folder and the same damage entry; they differ in the exit code,
    // where --ignore-damage gives 0 and --salvage still reports the loss with 1.
    for (const auto& [flag, code] : {std::pair{"--ignore-damage", 0}, std::pair{"--salvage", 1}}) {
        SCOPED_TRACE(flag);
        const auto folder = temp / flag;
        const auto packed = (temp / (std::string(flag) + ".img")).string();
        result = RunTool({"unpack", image.string(), "-o", folder.string(), flag});
        EXPECT_EQ(result.code, code) << result.err;
        const auto manifest = json::parse(ReadBytes(folder / "codeplug.json"));
        // The lost element was the only one, so the manifest has no "elements" key at all; it is
        // named under "damage" instead.
        EXPECT_FALSE(manifest.contains("elements"));
        ASSERT_EQ(manifest["damage"].size(), 1u) << manifest["damage"];
        EXPECT_EQ(manifest["damage"][0]["message"], named);
        EXPECT_EQ(manifest["damage"][0]["element"],
                  json::parse(R"({"type": 2, "id": 7, "form": "multi-instance", "status": "lost"})"));
        result = RunTool({"pack", folder.string(), "-o", packed});
        // Packing would give an image without the lost element, so pack stops with exit 2 until
        // --accept-damage is given.
        EXPECT_EQ(result.code, 2) << result.err;
        EXPECT_NE(result.err.find("--accept-damage"), std::string::npos) << result.err;
        result = RunTool({"pack", folder.string(), "-o", packed, "--accept-damage"});
        EXPECT_EQ(result.code, 0) << result.err;
    }
}

// The codeplug's map and units take the ids 0 to N of type 0 (N = 23 for the
// example), so a carried element of type 0 must lie above them.
TEST(Elements, PackRefusesAnElementOfType0WhoseIdTheCodeplugTakes) {
    TempFolder temp;
    const auto folder = temp / "folder";
    const auto image = ExampleWith("v2le", {{0, 100, ElementForm::SingleInstance, Pattern(64, 1), {}}}, temp / "a.img");
    ASSERT_EQ(RunTool({"unpack", image.string(), "-o", folder.string()}).code, 0);
    // The pairs test both ends of the range taken and the first id past it: 0 and 23 are refused,
    // 24 is packed.
    for (const auto& [id, code] : {std::pair{0, 2}, std::pair{23, 2}, std::pair{24, 0}}) {
        SCOPED_TRACE(id);
        auto manifest = json::parse(ReadBytes(folder / "codeplug.json"));
        // Only the id in the manifest changes. The element's file keeps the name made from id 100,
        // since the manifest says which file belongs to the entry.
        manifest["elements"][0]["id"] = id;
        const auto text = manifest.dump();
        WriteBytes(folder / "codeplug.json", {text.begin(), text.end()});
        const auto result = RunTool({"pack", folder.string(), "-o", (temp / "packed.img").string(), "--force"});
        EXPECT_EQ(result.code, code) << result.err;
        if (code != 0) {
            EXPECT_NE(result.err.find(" type 0 cannot be carried beside the codeplug: its 23 units and its map take the "
                                      "ids 0 to 23 of type 0"),
                      std::string::npos)
                << result.err;
        }
    }
}

TEST(Elements, PackRefusesElementsThereIsNoRoomForSayingWhatWouldMakeIt) {
    const json single = {{"form", "single-instance"}};
    // nlohmann::json turns a braced list into an object only when each item is a pair that starts
    // with a string. The pairs of numbers therefore stay arrays: two sequence tables of two
    // fragments each.
    const json fragmented = {{"form", "fragmented"}, {"fragment_sizes", {{60000, 60000}, {60000, 60000}}}};
    const struct {
        std::vector<std::size_t> sizes;  // of elements of type 1
        json form;
        const char* room;
        const char* hint;
    } cases[] = {
        {{70016}, single, "a unit of it needs 70016 bytes in one block", "use --block-size 128KiB for larger blocks"},
        {std::vector<std::size_t>(5, 40000), single,
         "element 0x0003 type 1 finds no room: a unit of it needs 40000 bytes",
         "or more blocks with --blocks (it has 4)"},
        {{240000}, fragmented, "its 7 units need 240096 bytes, the blocks in use have",
         "; give the image more blocks with --blocks (it has 4)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.room);
        TempFolder temp;
        const auto folder = temp / "folder";
        ASSERT_EQ(RunTool({"unpack", ExampleImage("v5le").string(), "-o", folder.string()}).code, 0);
        auto manifest = json::parse(ReadBytes(folder / "codeplug.json"));
        // The example has no other elements, so the manifest is given the schema version that
        // unpack writes when it carries some.
        manifest["schema_version"] = 3;
        for (std::size_t i = 0; i < c.sizes.size(); ++i) {
            const auto file = "e" + std::to_string(i) + ".bin";
            WriteBytes(folder / file, Pattern(c.sizes[i], 1));
            json element{{"type", 1}, {"id", i}, {"file", file}};
            // update merges the keys of the form into the entry, for a fragmented element its
            // fragment sizes too, whose sum must match the file: 4 * 60000 = 240000.
            element.update(c.form);
            // The unpacked example may have no "elements" yet; operator[] then adds a null, which
            // push_back turns into an array.
            manifest["elements"].push_back(element);
        }
        const auto text = manifest.dump();
        WriteBytes(folder / "codeplug.json", {text.begin(), text.end()});
        const auto result = RunTool({"pack", folder.string(), "-o", (temp / "packed.img").string()});
        EXPECT_EQ(result.code, 4) << result.err;
        EXPECT_NE(result.err.find("RD4004_FDI_FlashFull"), std::string::npos) << result.err;
        EXPECT_NE(result.err.find(c.room), std::string::npos) << result.err;
        EXPECT_NE(result.err.find(c.hint), std::string::npos) << result.err;
        // A pack that finds no room must not leave a partly filled image at the output path.
        EXPECT_FALSE(fs::exists(temp / "packed.img"));
    }
}

}  // namespace
}  // namespace fdipack_cli_test
