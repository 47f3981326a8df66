// unpack and diff take a codeplug only when verify's codeplug checks find no
// damage in it, or when told to ignore the damage, which the manifest then
// records for pack; an empty read-out is refused with why it is empty.
#include <filesystem>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fdipack/fdipack.h>

#include "cli_support.h"
#include "codeplug/codeplug_types.h"

namespace fdipack_cli_test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Where the damaged fields lie in the example images of one format.
struct Layout {
    // A format name that ExampleImage accepts. It selects the image to damage, and its suffix
    // tells the byte order.
    std::string format;
    std::int64_t fixedHeader;  // size of a fixed unit header
    std::int64_t checksum;     // offset of Checksum in it
    // Offset of UnitDataSize in the fixed unit header, where a size that disagrees with the map is
    // reported.
    std::int64_t unitDataSize;
    std::int64_t mapRecord;  // size of a map record
    std::int64_t logicBlock;  // offset of LogicBlockNumber in it
};

// Takes the sizes and offsets from the library's own field descriptions. `CP` and `format` have to
// describe the same version, which nothing here checks.
template <class CP>
Layout LayoutOf(const std::string& format) {
    return {format,
            static_cast<std::int64_t>(Kestrom::kFixedHeaderSize<CP>),
            CP::FixedUnitHeaderFields::Checksum::offset,
            CP::FixedUnitHeaderFields::UnitDataSize::offset,
            static_cast<std::int64_t>(Kestrom::kMapRecordSize<CP>),
            CP::CodeplugMapFields::LogicBlockNumber::offset};
}

// Two entries are enough to cover both versions and both byte orders.
const Layout kLayouts[] = {LayoutOf<Kestrom::CP_FORMAT_TYPE_V2>("v2le"), LayoutOf<Kestrom::CP_FORMAT_TYPE_V5>("v5be")};

enum class Damage { DataByte, FixedHeaderId, MapUnitSize, MapLogicBlock };

// Damages the example image of `layout` and gives the offset of the finding
// that names the damage.
std::int64_t DamageExample(const Layout& layout, Damage damage, const fs::path& to) {
    const auto example = ExampleImage(layout.format).string();
    auto bytes = ReadBytes(example);
    // The positions come from running list on the undamaged example, so they follow the image if
    // it is laid out anew. UnitRow expects exactly one row for the id.
    const std::int64_t unit3 = UnitRow(example, 3)["data_position"];
    const std::int64_t map = UnitRow(example, 0)["data_position"];
    const std::int64_t units = 23;  // of the example's codeplug
    const bool little = layout.format.ends_with("le");
    // Returns a reference into `bytes`, so the cases below change the copy in memory. The example
    // file itself is not written.
    const auto at = [&](std::int64_t pos) -> std::uint8_t& { return bytes[static_cast<std::size_t>(pos)]; };
    std::int64_t finding = 0;
    switch (damage) {
        case Damage::DataByte:
            // Flips one bit in the second data byte after the fixed header. The finding points to
            // the unit's Checksum field and not to the changed byte, because the checksum is what
            // no longer matches.
            at(unit3 + layout.fixedHeader + 1) ^= 0x01;
            finding = unit3 + layout.checksum;
            break;
        case Damage::FixedHeaderId:
            // Overwrites the second byte of the fixed header. The finding is reported at the start
            // of that header.
            at(unit3 + 1) = '1';
            finding = unit3;
            break;
        case Damage::MapUnitSize:  // the map lists unit 3 one byte shorter than it is
            // Entries at the start of the map are 2 bytes wide, so entry 3 begins at byte 6. Its
            // low byte comes first in little-endian and second in big-endian. The low byte must
            // not be 0, or the subtraction would wrap to 255 and make the size larger.
            at(map + 2 * 3 + (little ? 0 : 1)) -= 1;
            // The map was changed, but the disagreement is reported at the unit, at its own size
            // field.
            finding = unit3 + layout.unitDataSize;
            break;
        case Damage::MapLogicBlock:  // the second record names another flash block
            // The records begin after 4 bytes and one 2-byte entry per unit: 4 + 2 * 23 = 50 bytes
            // into the map. Adding one record size reaches the second record, where the finding is
            // reported.
            finding = map + 4 + 2 * units + layout.mapRecord;
            at(finding + layout.logicBlock) ^= 0x40;
            break;
    }
    WriteBytes(to, bytes);
    return finding;
}

TEST(Damage, UnpackAndDiffRefuseADamagedCodeplugNamingEachFinding) {
    const struct {
        Damage damage;
        const char* check;
        bool refused;  // an error; a warning is printed and the codeplug taken
    } cases[] = {
        {Damage::DataByte, "checksum", true},
        {Damage::FixedHeaderId, "fixed-header", true},
        {Damage::MapUnitSize, "fixed-header", true},
        {Damage::MapLogicBlock, "codeplug-map", false},
    };
    for (const auto& layout : kLayouts) {
        for (const auto& c : cases) {
            SCOPED_TRACE(layout.format + " " + c.check);
            TempFolder temp;
            const auto image = (temp / "damaged.img").string();
            const auto offset = DamageExample(layout, c.damage, image);
            // The part that the damage line and the warning line have in common: image, offset and
            // check name. Only the prefix in front of it differs.
            const std::string line = image + ": " + Hex8(offset) + " " + c.check + ": ";

            const auto unpack = RunTool({"unpack", image, "-o", (temp / "out").string()});
            // The other side is the undamaged example folder, so a refusal can only come from the
            // image.
            const auto diff = RunTool({"diff", image, (kExamples / "codeplug").string()});
            if (c.refused) {
                // The same damage ends unpack with 1 and diff with 4. A refused unpack must also
                // leave no folder behind, and a refused diff must print nothing to stdout.
                EXPECT_EQ(unpack.code, 1) << unpack.err;
                EXPECT_NE(unpack.err.find("fdipack: damage: " + line), std::string::npos) << unpack.err;
                EXPECT_NE(unpack.err.find("--ignore-damage"), std::string::npos) << unpack.err;
                EXPECT_FALSE(fs::exists(temp / "out"));
                EXPECT_EQ(diff.code, 4) << diff.err;
                EXPECT_NE(diff.err.find("fdipack: damage: " + line), std::string::npos) << diff.err;
                EXPECT_TRUE(diff.out.empty()) << diff.out;
            } else {
                EXPECT_EQ(unpack.code, 0) << unpack.err;
                EXPECT_NE(unpack.err.find("fdipack: warning: " + line), std::string::npos) << unpack.err;
                // Changing the block number in a map record leaves the data as it was, so the
                // codeplug read out still equals the example and diff reports no difference.
                EXPECT_EQ(diff.code, 0) << diff.err;
            }
        }
    }
}

// Follows one damaged image through unpack, pack and diff. Each step needs its own consent:
// --ignore-damage for reading the damaged image, --accept-damage for packing a folder whose
// manifest records it.
TEST(Damage, IgnoredDamageIsRecordedAndPackedOnlyWhenAccepted) {
    TempFolder temp;
    const auto image = (temp / "damaged.img").string();
    const auto folder = (temp / "out").string();
    const auto offset = DamageExample(kLayouts[0], Damage::DataByte, image);

    const auto unpack = RunTool({"unpack", image, "-o", folder, "--ignore-damage"});
    ASSERT_EQ(unpack.code, 0) << unpack.err;
    EXPECT_NE(unpack.err.find("fdipack: notice: " + image + ": unpacking the damaged codeplug anyway"), std::string::npos)
        << unpack.err;
    const auto manifest = json::parse(ReadBytes(temp / "out" / "codeplug.json"));
    // One flipped bit must give exactly one record, with the same offset and check that the
    // refusal would name.
    ASSERT_EQ(manifest["damage"].size(), 1u) << manifest.dump(1);
    const auto& record = manifest["damage"][0];
    EXPECT_EQ(record["severity"], "error");
    EXPECT_EQ(record["offset"], offset);
    EXPECT_EQ(record["check"], "checksum");
    EXPECT_TRUE(record["message"].get<std::string>().starts_with("codeplug unit 3 ")) << record;

    const auto packed = temp / "packed.img";
    auto pack = RunTool({"pack", folder, "-o", packed.string()});
    // Refused as a usage error, and before the output is created. That is why the next run can use
    // the same path without --force.
    EXPECT_EQ(pack.code, 2) << pack.err;
    EXPECT_NE(pack.err.find("its manifest records damage"), std::string::npos) << pack.err;
    EXPECT_NE(pack.err.find(Hex8(offset) + " checksum: "), std::string::npos) << pack.err;
    EXPECT_FALSE(fs::exists(packed));
    pack = RunTool({"pack", folder, "-o", packed.string(), "--accept-damage"});
    EXPECT_EQ(pack.code, 0) << pack.err;
    EXPECT_NE(pack.err.find("fdipack: notice: " + folder + ": packing a codeplug whose manifest records damage"),
              std::string::npos)
        << pack.err;

    // Comparing the damaged image with what was unpacked from it takes the flag too.
    EXPECT_EQ(RunTool({"diff", image, folder}).code, 4);
    const auto diff = RunTool({"diff", image, folder, "--ignore-damage"});
    // The folder holds the damaged byte just as it was unpacked, so both sides agree once the
    // damage is ignored.
    EXPECT_EQ(diff.code, 0) << diff.err;
    EXPECT_NE(diff.err.find(folder + ": its manifest records damage"), std::string::npos) << diff.err;
}

TEST(Damage, TheManifestsDamageListIsReadAsALaterUnpackMayExtendIt) {
    // The rows fall into three groups. An empty list or null means no damage. A well-formed record
    // is refused until accepted, and its unknown "salvage" member does no harm. A malformed list
    // or record gives 2 in both runs, because the flag accepts damage, not a manifest that cannot
    // be read.
    const struct {
        const char* damage;
        int code;                  // without --accept-damage
        int codeAccepted;          // with it
        const char* error;
    } cases[] = {
        {"[]", 0, 0, ""},
        {"null", 0, 0, ""},
        {R"([{"severity": "error", "offset": 5, "check": "checksum", "message": "m", "salvage": {"bytes": 3}}])", 2, 0,
         "(1 finding, the first: 0x00000005 checksum: m)"},
        {"5", 2, 2, "\"damage\" must be a list"},
        {R"([{"severity": "error", "check": "checksum", "message": "m"}])", 2, 2, "damage record 1 needs an \"offset\""},
        {R"([{"severity": "bad", "offset": 5, "check": "checksum", "message": "m"}])", 2, 2, "\"severity\" must be"},
        {"[7]", 2, 2, "damage record 1 must be an object"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.damage);
        TempFolder temp;
        const auto folder = temp / "folder";
        // Works on a copy, since the manifest is rewritten below and other tests share the example
        // folder.
        fs::copy(kExamples / "codeplug", folder);
        auto manifest = json::parse(ReadBytes(folder / "codeplug.json"));
        manifest["damage"] = json::parse(c.damage);
        const auto text = manifest.dump(2);
        WriteBytes(folder / "codeplug.json", std::vector<std::uint8_t>(text.begin(), text.end()));
        // Both runs write to the same path. --force is needed because the first one may already
        // have created the image.
        for (const bool accept : {false, true}) {
            std::vector<std::string> args{"pack", folder.string(), "-o", (temp / "image").string(), "--force"};
            if (accept) args.push_back("--accept-damage");
            const auto result = RunTool(args);
            EXPECT_EQ(result.code, accept ? c.codeAccepted : c.code) << result.err;
            // Checked in both runs, so the text about a recorded finding must also be printed when
            // the damage is accepted.
            EXPECT_NE(result.err.find(c.error), std::string::npos) << result.err;
        }
    }
}

// A codeplug written from no blocks at all: a map with no record.
std::vector<std::uint8_t> EmptyCodeplugImage() {
    // `pack` is created from a raw pointer to the image object. `fdi` is declared first so that it
    // is destroyed last and outlives it.
    auto fdi = Kestrom::FDIEntity::CreateFDI(4, 65536, 32, Kestrom::ByteOrder::LittleEndian, Kestrom::FDIVersion::V5x);
    auto pack = Kestrom::CodeplugFDIFactory::CreateCodeplugFDIPack(fdi.get());
    pack->WriteCodeplug({}, 0);
    return fdi->FDIRawStream();
}

TEST(Damage, AnEmptyReadOutSaysWhyAndNamesTheFormatThatReadsOne) {
    TempFolder temp;
    WriteBytes(temp / "empty.img", EmptyCodeplugImage());
    // The first image really holds an empty codeplug. The other two hold the example's 12 blocks
    // but are read in the wrong byte order, so the message must name the format that does find
    // them.
    const struct {
        std::string image;
        std::vector<std::string> flags;
        std::string why;
    } cases[] = {
        {(temp / "empty.img").string(), {},
         "the codeplug read out as v5le is empty: the codeplug map holds no record of block RT"},
        {ExampleImage("v2le").string(), {"--format", "v2be"}, "read as v2le it holds 12 blocks (--format v2le)"},
        {ExampleImage("v2be").string(), {"--format", "v2le"}, "read as v2be it holds 12 blocks (--format v2be)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.image);
        std::vector<std::string> unpack{"unpack", c.image, "-o", (temp / "out").string()};
        std::vector<std::string> diff{"diff", c.image, (kExamples / "codeplug").string()};
        unpack.insert(unpack.end(), c.flags.begin(), c.flags.end());
        diff.insert(diff.end(), c.flags.begin(), c.flags.end());
        // Both commands must explain the empty read-out in the same words, though unpack ends with
        // 1 and diff with 4, as they do for damage.
        for (const auto& [args, code] : {std::pair{unpack, 1}, std::pair{diff, 4}}) {
            const auto result = RunTool(args);
            EXPECT_EQ(result.code, code) << args[0] << ": " << result.err;
            EXPECT_NE(result.err.find(c.why), std::string::npos) << result.err;
            EXPECT_TRUE(result.out.empty()) << result.out;
        }
        // As with damage, refusing must happen before the output folder is created.
        EXPECT_FALSE(fs::exists(temp / "out"));
    }
}

}  // namespace
}  // namespace fdipack_cli_test
