// fdipack pack DIR -o IMAGE: a blank image of the manifest's geometry (or the
// one given), the codeplug written into it, and the result checked before the
// image file is written. The library reads back what it writes; pack adds
// what it does not check: that the bytes are detected as the format and
// geometry they were written in, and that verify passes them.
#include <algorithm>
#include <bit>
#include <map>
#include <memory>
#include <optional>

#include "analysis/hex_text.h"
#include "analysis/image_analysis.h"
#include "block_names.h"
#include "codeplug/adjacent_blocks.h"
#include "codeplug_damage.h"
#include "codeplug_source.h"
#include "command_names.h"
#include "command_options.h"
#include "commands.h"
#include "core/image_geometry.h"
#include "format/cp_views.h"
#include "image_build.h"
#include "manifest.h"
#include "util/cli_errors.h"
#include "util/file_io.h"
#include "util/number_option.h"
#include "util/sizes.h"

namespace fdipack_cli {

namespace {

using Korvane::Common::Communication::Brakwell::CCustomException;
using Kestrom::Analysis::FormatName;
using Kestrom::Analysis::HexText;
using Kestrom::Analysis::kFreeSpaceLinePercent;
using Kestrom::Severity;

struct PackOptions {
    std::string folder;
    std::string output;
    bool force = false;
    bool acceptDamage = false;
    bool strict = false;
    bool fit = false;
    bool paranoid = false;
    std::string format;
    std::string blocks;
    std::string blockSize;
    std::string granularity;
    std::string codeplugSize;
    OutputStyle style;
};

using Geometry = PackGeometry;

// Opening works the geometry out from the bytes alone; an image it would read
// differently is refused up front. The limits are the library's.
void RequireDetectableGeometry(const Geometry& g) {
    // The block size is checked first because the last check divides by it, so a zero must not get
    // that far.
    if (!Kestrom::IsDetectableBlockSize(g.blockSize))
        throw UsageError("block size " + std::to_string(g.blockSize) +
                         " cannot be detected when the image is opened: use 64KiB or 128KiB");
    if (!Kestrom::IsDetectableGranularity(g.granularity))
        throw UsageError("granularity " + std::to_string(g.granularity) +
                         " cannot be detected when the image is opened: use 32 or 128");
    if (g.blocks < Kestrom::kMinCodeplugBlocks)
        throw UsageError("an image for a codeplug needs at least " + std::to_string(Kestrom::kMinCodeplugBlocks) +
                         " blocks, not " + std::to_string(g.blocks));
    // The number of bits in the message is derived from this limit: if 16 numbers are distinct,
    // the highest is 15 and bit_width(15) gives 4.
    const std::uint64_t distinct = Kestrom::MaxDistinctLogicalBlocks(g.format.version);
    if (g.blocks > distinct)
        throw UsageError("a version " + std::to_string(static_cast<int>(g.format.version)) + " image of " +
                         std::to_string(g.blocks) + " blocks cannot be opened: its " +
                         std::to_string(std::bit_width(distinct - 1)) + "-bit logical block numbers repeat after " +
                         std::to_string(distinct) + " blocks");
    // Dividing avoids a product that could overflow, and the minus one keeps the image strictly
    // below the limit. With a limit of 2 GiB and 65536-byte blocks, 32767 blocks pass and 32768
    // are refused.
    if (g.blocks > (Kestrom::kMaxImageBytes - 1) / g.blockSize)
        throw UsageError("images of 2 GiB or more are not supported");
}

// Damage recorded by an unpack that was told to ignore it is packed, and so
// sealed with fresh checksums, only when asked for.
void RequireDamageAccepted(const PackOptions& options, const Manifest& manifest, const Console& console) {
    if (manifest.damage.empty()) return;
    const auto n = manifest.damage.size();
    const std::string record = std::to_string(n) + " finding" + (n == 1 ? "" : "s") +
                               ", the first: " + FindingLine(manifest.damage.front());
    if (!options.acceptDamage)
        throw UsageError(ShownName(options.folder) +
                         ": its manifest records damage in the image it was unpacked from (" + record +
                         "); pack --accept-damage packs it anyway, under fresh checksums");
    console.Notice(ShownName(options.folder) + ": packing a codeplug whose manifest records damage (" + record +
                   "); the new image's checksums no longer show it");
}

// "0x41-0x5A, 0x61-0x7A, ... and 0xDA-0xDC": the bytes the fixed unit header
// check takes in an id, from the table it uses.
std::string IdLetterRanges() {
    std::vector<std::string> ranges;
    for (const auto& [first, last] : Kestrom::kCodeplugIdLetterRanges)
        ranges.push_back(HexText(first, 2) + "-" + HexText(last, 2));
    return JoinNames(ranges);
}

// Codeplugs the library would write but the tool's own checks would refuse
// afterwards: none at all, and block ids the fixed unit header check rejects.
void RequirePackableBlocks(const CodeplugFolder& folder, const std::string& label) {
    if (folder.blocks.empty()) throw UsageError(label + ": the manifest lists no blocks; a codeplug holds at least its RT block");
    for (std::size_t i = 0; i < folder.blocks.size(); ++i) {
        const std::uint16_t id = folder.blocks[i].first;
        for (const auto byte : {static_cast<std::uint8_t>(id & 0xFF), static_cast<std::uint8_t>(id >> 8)}) {
            if (Kestrom::IsCodeplugIdLetter(byte)) continue;
            throw UsageError(label + ": block " + std::to_string(i + 1) + " (" + BlockIdText(id) + ", file " +
                             folder.files[i] + "): its id byte " + HexText(byte, 2) +
                             " is not a letter; the check of a fixed unit header takes only ids of two letter "
                             "bytes: " + IdLetterRanges());
        }
    }
}

// A unit holds whole granules and reads back whole, so a file of another size
// would not come back as it is; pack refuses it rather than pad it unasked.
void RequireWholeGranules(const CodeplugFolder& folder, const Geometry& g, const std::string& label) {
    for (std::size_t i = 0; i < folder.elements.size(); ++i) {
        const auto& element = folder.elements[i];
        std::vector<std::uint64_t> units{element.bytes.size()};
        if (element.entry.form == ElementForm::Fragmented) {
            units.clear();
            for (const auto& table : element.entry.fragmentSizeBytes) units.insert(units.end(), table.begin(), table.end());
        }
        for (const auto bytes : units) {
            if (bytes % g.granularity == 0) continue;
            const auto whole = (bytes / g.granularity + 1) * g.granularity;
            throw UsageError(label + ": " + OtherElementName(element.entry) + " (file " + folder.manifest.elements[i].file +
                             "): " +
                             (element.entry.form == ElementForm::Fragmented ? "a fragment of " : "") +
                             std::to_string(bytes) + " bytes is not a whole number of granules of " +
                             std::to_string(g.granularity) + " bytes; the image would store and read back " +
                             std::to_string(whole) + ", so give it " + std::to_string(whole) + " bytes");
        }
    }
}

// The library's write-in refuses the same, naming the blocks by number only.
void RequireNoAdjacentBlocksOfOneId(const CodeplugFolder& folder, const std::string& label, Kestrom::FDIVersion version) {
    const auto pair = Kestrom::FindAdjacentBlocksOfOneId(version, folder.blocks);
    if (!pair) return;
    const auto nameOf = [&](std::size_t i) {
        return "block " + std::to_string(i + 1) + " (" + BlockIdText(folder.blocks[i].first) + ", file " +
               folder.files[i] + ", " + std::to_string(folder.blocks[i].second.size()) + " bytes)";
    };
    throw UsageError(label + ": " + Kestrom::DescribeAdjacentBlocks(*pair, folder.blocks, nameOf));
}

// The command line wins over the manifest. A value found in neither place is recorded in missing
// instead of thrown, so that ResolveGeometry can name all absent options in one message.
std::uint64_t Choose(const std::string& flag, const char* name, std::optional<std::uint64_t> fromManifest,
                     std::vector<std::string>& missing) {
    // The result is dereferenced without a test, so the text must already have passed the option's
    // validator during parsing.
    if (!flag.empty()) return *ParseSize(flag);
    if (fromManifest) return *fromManifest;
    missing.emplace_back(name);
    // A placeholder only: ResolveGeometry throws when missing has an entry, so this zero does not
    // reach the returned geometry.
    return 0;
}

Geometry ResolveGeometry(const PackOptions& options, const Manifest& manifest, std::uint64_t codeplugBytes) {
    if (options.fit && (!options.blocks.empty() || !options.codeplugSize.empty()))
        throw UsageError(std::string("--fit chooses the block count and the codeplug size itself; give it without ") +
                         (!options.blocks.empty() ? "--blocks" : "--codeplug-size"));
    Geometry g;
    std::vector<std::string> missing;
    if (const auto format = ParseFormatOption(options.format)) g.format = *format;
    else if (manifest.format) g.format = *manifest.format;
    else missing.emplace_back("--format");
    g.blockSize = Choose(options.blockSize, "--block-size", manifest.blockSize, missing);
    // --fit chooses the count itself.
    if (!options.fit) g.blocks = Choose(options.blocks, "--blocks", manifest.blocks, missing);
    g.granularity = Choose(options.granularity, "--granularity", manifest.granularity, missing);
    if (!missing.empty()) {
        std::string list;
        for (const auto& m : missing) list += (list.empty() ? "" : ", ") + m;
        throw UsageError("the manifest gives no " + list + "; give them on the command line");
    }
    g.codeplugSize = !options.codeplugSize.empty() ? *ParseSize(options.codeplugSize)
                                                    : manifest.codeplugSize.value_or(codeplugBytes);
    if (options.paranoid) g.readBack = Kestrom::ReadBackCheck::Full;
    return g;
}

std::string FindingsText(const std::vector<Finding>& shown) {
    const auto n = shown.size();
    return std::to_string(n) + " finding" + (n == 1 ? "" : "s") + ", the first: " + FindingLine(shown.front());
}

const char* const kRoomHint = "; spread the codeplug over more blocks (--blocks, --codeplug-size, or --fit)";

// The image as opening reads it has the geometry it was built with.
void RequireSameGeometry(const Kestrom::IFDI& opened, const Geometry& g, const std::string& as) {
    if (opened.BlockSize() != g.blockSize || opened.Blocks() != g.blocks)
        throw UsageError("the image built (" + as + ") would open as " + std::to_string(opened.Blocks()) +
                         " blocks of " + std::to_string(opened.BlockSize()) + " bytes");
    if (static_cast<std::uint64_t>(opened.UnitGranularity()) != g.granularity)
        throw UsageError("the image built (" + as + ") would open with granularity " +
                         std::to_string(opened.UnitGranularity()) +
                         ": granularity 128 is detected only where a block's last unit lies at least 15 units "
                         "below its block header; use granularity 32 or a larger codeplug");
}

// What pack writes, info detects as the format and geometry it was written
// in, so that unpack reads it back without --format, and verify passes.
// Returns the blocks verify finds below the free-space line.
std::vector<Finding> RequireSoundImage(const std::vector<std::uint8_t>& raw, const Geometry& g) {
    const std::string as = GeometryText(g);
    auto [fdi, detection] = Kestrom::Analysis::DetectFormat(raw);
    const bool opened = detection.outcome == Kestrom::Analysis::DetectionOutcome::Opened;
    if (!opened || detection.chosen != g.format) {
        // Opened in its own format, the image says first what it lacks there.
        std::unique_ptr<Kestrom::IFDI> own;
        try {
            own = Kestrom::Analysis::OpenInFormat(raw, g.format);
        } catch (const CCustomException& e) {
            throw UsageError("the image built (" + as + ") would not open again: " + e.ErrorId() + ": " + e.Message());
        }
        RequireSameGeometry(*own, g, as);
        throw UsageError("the image built (" + as + ") would not be detected as " + FormatName(g.format) + ": " +
                         (opened ? "it reads as " + FormatName(detection.chosen) + " (" + detection.how + ")"
                                 : detection.refusal) +
                         "; add blocks or data to the codeplug, so that more and larger units tell the formats apart");
    }
    RequireSameGeometry(*fdi, g, as);
    // The free-space check says how much room the radio has left to write in
    // a block, not whether the image is sound: pack warns of it, --strict refuses it.
    Kestrom::Analysis::ImageAnalysis analysis(*fdi);
    std::vector<Finding> errors;
    std::vector<Finding> warnings;
    for (const auto& f : analysis.FindingsBesideRoom().All()) {
        if (f.severity == Severity::Error) errors.push_back(f);
        else if (f.severity == Severity::Warning) warnings.push_back(f);
    }
    const auto& shown = !errors.empty() ? errors : warnings;
    if (!shown.empty())
        throw UsageError("the image built (" + as + ") would not pass verify --strict: " + FindingsText(shown));
    return analysis.RoomFindings().All();
}

struct PackedImage {
    Geometry geometry;
    std::vector<std::uint8_t> raw;
    std::vector<Finding> room;  // the blocks below the free-space line
};

PackedImage PackChecked(const Geometry& g, const CodeplugFolder& folder, const std::string& label) {
    RequireDetectableGeometry(g);
    RequireNoAdjacentBlocksOfOneId(folder, label, g.format.version);
    RequireWholeGranules(folder, g, label);
    auto raw = BuildPackedImage(g, folder.blocks, folder.elements, label);
    auto room = RequireSoundImage(raw, g);
    return {g, std::move(raw), std::move(room)};
}

bool IsFlashFull(const CliError& e) {
    return e.ErrorId() == Kestrom::FDIException::GetCustomErrorCode(Kestrom::FDIErrorCodes::FlashFull);
}

// A manifest's codeplug size reproduces the placement of the image unpacked;
// a block file that grew since then can push units past a block's room. The
// blocks' own total spreads them afresh instead.
PackedImage PackAtManifestSize(const Geometry& g, const CodeplugFolder& folder, std::uint64_t total, bool sizeGiven,
                               const std::string& label, const Console& console) {
    try {
        return PackChecked(g, folder, label);
    } catch (const CliError& e) {
        if (sizeGiven || !IsFlashFull(e) || g.codeplugSize == total) throw;
        auto spread = g;
        spread.codeplugSize = total;
        PackedImage packed;
        try {
            packed = PackChecked(spread, folder, label);
        } catch (const CliError&) {
            throw e;  // the manifest's size stays the reason given
        }
        console.Notice(label + ": the manifest's codeplug size " + std::to_string(g.codeplugSize) +
                       " leaves a unit without room (" + e.what() + "); packed with codeplug size " +
                       std::to_string(total) + ", the blocks' total, which places the units afresh");
        return packed;
    }
}

// More than the flash the codeplug and the elements take: their bytes, and
// for each unit a granule of rounding and its headers; and the codeplug map,
// a record per block and two bytes per unit, which goes into block 0 whole.
struct Footprint {
    std::uint64_t data = 0;  // the bytes alone
    std::uint64_t space = 0;
    std::uint64_t map = 0;
    std::uint64_t units = 0;
};

constexpr std::uint64_t kUnitPieceBytes = 856;  // a block of more than one unit is cut into pieces of this size
constexpr std::uint64_t kLargestUnitBytes = 1024;

Footprint FootprintOf(const CodeplugFolder& folder, std::uint64_t granularity) {
    const std::uint64_t perUnit = granularity + 64;
    Footprint f;
    for (const auto& [id, bytes] : folder.blocks) {
        const std::uint64_t units = std::max<std::uint64_t>(1, (bytes.size() + kUnitPieceBytes - 1) / kUnitPieceBytes);
        f.units += units;
        f.data += bytes.size();
        f.space += bytes.size() + units * perUnit;
    }
    for (const auto& element : folder.elements) {
        std::uint64_t units = 1;
        for (const auto& table : element.entry.fragmentSizeBytes) units += table.size();
        f.data += element.bytes.size();
        f.space += element.bytes.size() + units * perUnit;
    }
    f.map = 12 * folder.blocks.size() + 2 * f.units + 16 + perUnit;
    return f;
}

// --fit: the fewest blocks, of the size given and then of 128 KiB blocks,
// that take the codeplug and every element with every block above the
// free-space line, at the codeplug size that spreads the units evenly. No
// count below the bytes over the room above the line in each block (the last
// block stays free) can do. Past the count at which each block's share, a
// unit more, fills half that room and block 0's leaves room for the map, more
// blocks change nothing that matters. Where no geometry keeps every block
// above the line, the fewest blocks that take everything at all.
PackedImage PackToFit(Geometry g, const CodeplugFolder& folder, std::uint64_t total, const std::string& label,
                      const Console& console) {
    const auto footprint = FootprintOf(folder, g.granularity);
    std::vector<std::uint64_t> sizes{g.blockSize};
    if (g.blockSize < Kestrom::kDetectableBlockSizes.back()) sizes.push_back(Kestrom::kDetectableBlockSizes.back());
    std::optional<PackedImage> fewest;
    std::optional<CliError> refusal;
    for (const auto size : sizes) {
        g.blockSize = size;
        const std::uint64_t room = size * static_cast<std::uint64_t>(100 - kFreeSpaceLinePercent) / 100;
        const std::uint64_t lowest =
            std::max<std::uint64_t>(Kestrom::kMinCodeplugBlocks, (footprint.data + room - 1) / room + 1);
        const auto& map = footprint.map;
        const std::uint64_t budget = std::min(room / 2, room > map ? room - map : size > map ? (size - map) / 2 : 0);
        const std::uint64_t unit = kLargestUnitBytes + g.granularity + 64;
        // A map that block 0 cannot take at all: one try, for the library's reason.
        const std::uint64_t enough = budget == 0      ? lowest
                                     : budget > unit ? (footprint.space + budget - unit - 1) / (budget - unit) + 1
                                                     : footprint.units + 1;
        const std::uint64_t highest =
            std::min({std::max(lowest, enough), Kestrom::MaxDistinctLogicalBlocks(g.format.version),
                      (Kestrom::kMaxImageBytes - 1) / size});
        for (g.blocks = lowest; g.blocks <= highest; ++g.blocks) {
            g.codeplugSize = total;
            try {
                auto packed = PackChecked(g, folder, label);
                if (packed.room.empty()) {
                    console.Notice(label + ": --fit chose " + std::to_string(g.blocks) + " blocks of " +
                                   std::to_string(size) + " bytes and codeplug size " + std::to_string(total) +
                                   ", the fewest with every block above the " +
                                   std::to_string(kFreeSpaceLinePercent) + " % free-space line");
                    return packed;
                }
                if (!fewest) fewest = std::move(packed);
            } catch (const CliError& e) {
                if (!refusal) refusal = e;
            }
        }
    }
    if (!fewest && refusal) throw *refusal;
    if (!fewest)
        throw UsageError(label + ": " + std::to_string(footprint.data) +
                         " bytes need more blocks than the largest image that can be opened again holds");
    console.Notice(label + ": --fit found no geometry with every block above the " +
                   std::to_string(kFreeSpaceLinePercent) + " % free-space line; it chose " +
                   std::to_string(fewest->geometry.blocks) + " blocks of " +
                   std::to_string(fewest->geometry.blockSize) + " bytes and codeplug size " + std::to_string(total) +
                   ", the fewest that take everything");
    return std::move(*fewest);
}

// Blocks below the line leave the radio little room to write: a warning, or
// with --strict the refusal verify --strict gives.
// After --fit, no other count does better.
void ReportRoom(const PackedImage& packed, bool strict, bool fitted, const Console& console) {
    if (packed.room.empty()) return;
    const std::string as = GeometryText(packed.geometry);
    const std::string hint = fitted ? "" : kRoomHint;
    if (strict)
        throw UsageError("the image built (" + as + ") would not pass verify --strict: " + FindingsText(packed.room) +
                         hint);
    console.Warning("the image built (" + as + ") leaves the radio little room: " + FindingsText(packed.room) + hint +
                    "; pack --strict refuses it");
}

// "-o -" writes the image's bytes to standard output as they are, with no
// staging; a terminal would show them as garbage, so it is refused there.
void RequireStandardOutputForImage(const PackOptions& options, const Console& console) {
    if (options.style.json) throw UsageError("-o - and --json both write to standard output; give one");
    if (console.outIsTerminal)
        throw UsageError("-o - writes the image's bytes to standard output, which is a terminal; redirect it to a "
                         "file or a pipe, or give -o a file name");
}

int RunPack(const PackOptions& options, const Console& console) {
    const bool toStdout = options.output == kStandardStream;
    const auto output = PathFromUtf8(options.output);
    const auto folderPath = PathFromUtf8(options.folder);
    if (toStdout) {
        RequireStandardOutputForImage(options, console);
    } else {
        RequireWritableOutput(output, options.force);
        RefuseOutputInsideFolder(output, folderPath);
    }
    const auto folder = ReadCodeplugFolder(folderPath, console);
    std::vector<std::filesystem::path> inputs{folderPath / kManifestName};
    for (const auto& file : folder.files) inputs.push_back(folderPath / PathFromUtf8(file));
    for (const auto& element : folder.manifest.elements) inputs.push_back(folderPath / PathFromUtf8(element.file));
    if (!toStdout) RefuseOutputOverInputs(output, inputs);
    RequireDamageAccepted(options, folder.manifest, console);
    RequirePackableBlocks(folder, ShownName(options.folder));
    const std::uint64_t total = CodeplugBytes(folder.blocks);
    const std::string label = ShownName(options.folder);
    const auto packed = options.fit ? PackToFit(ResolveGeometry(options, folder.manifest, total), folder, total, label,
                                                console)
                                    : PackAtManifestSize(ResolveGeometry(options, folder.manifest, total), folder,
                                                         total, !options.codeplugSize.empty(), label, console);
    ReportRoom(packed, options.strict, options.fit, console);
    const auto& geometry = packed.geometry;
    const auto& raw = packed.raw;
    if (toStdout) {
        console.out.write(reinterpret_cast<const char*>(raw.data()), static_cast<std::streamsize>(raw.size()));
        return kExitOk;
    }
    WriteFileAtomically(output, raw, options.force);

    if (options.style.json) {
        Json doc = JsonDocument("pack");
        doc["folder"] = options.folder;
        doc["output"] = options.output;
        doc["format"] = FormatJson(geometry.format);
        doc["geometry"] = {{"block_size", geometry.blockSize}, {"block_count", geometry.blocks},
                           {"granularity", geometry.granularity}, {"image_size", raw.size()}};
        doc["codeplug"] = {{"block_count", folder.blocks.size()}, {"bytes", total}};
        doc["codeplug_size"] = geometry.codeplugSize;
        doc["elements"] = CarriedJson(folder.elements);
        PrintJson(console, doc);
        return kExitOk;
    }
    const bool exact = options.style.exactBytes;
    console.out << "packed " << folder.blocks.size() << " blocks (" << FormatSize(total, exact) << ")"
                << CarriedText(folder.elements, exact) << " from " << ShownName(options.folder) << " into "
                << ShownName(options.output) << ": " << FormatName(geometry.format) << ", " << geometry.blocks
                << " blocks of " << FormatSize(geometry.blockSize, exact) << ", granularity " << geometry.granularity
                << ", codeplug size " << geometry.codeplugSize << '\n';
    return kExitOk;
}

// An empty string tells the parser that the value is accepted. The text is left unchanged and
// parsed again in Choose. Only the notation is checked here, so 100 passes as a block size and is
// refused later by RequireDetectableGeometry.
CLI::Validator SizeValidator() {
    return CLI::Validator(
        [](std::string& value) -> std::string {  // GCOVR_EXCL_LINE: counted on its body
            return ParseSize(value) ? "" : "must be a size such as 65536, 0x10000 or 64KiB";
        },
        "SIZE");
}

}  // namespace

void AddPackCommand(CLI::App& app, CommandRegistry& registry) {
    auto options = std::make_shared<PackOptions>();
    auto* command = app.add_subcommand("pack", "Build an image from an unpacked codeplug folder");
    command->add_option("DIR", options->folder, "The folder holding codeplug.json")
        ->required()
        ->type_name("DIR")
        ->check(NotEmptyName("the folder holding codeplug.json"));
    command->add_option("-o,--output", options->output, "The image file to write (- for standard output)")
        ->required()
        ->type_name("FILE")
        ->check(NotEmptyName("the image file to write, or - for standard output"));
    command->add_flag("--force", options->force, "Replace an existing image file");
    command->add_flag("--accept-damage", options->acceptDamage,
                      "Pack a folder whose manifest records damage in the image it was unpacked from");
    AddFormatOption(*command, options->format, "The image format, instead of the manifest's");
    command->get_option("--format")->default_str("the manifest's");
    command->add_option("--blocks", options->blocks, "Number of flash blocks, the last left free")
        ->check(NumberUpTo(UINT32_MAX))
        ->default_str("the manifest's");
    command->add_option("--block-size", options->blockSize, "Bytes per flash block: 64KiB or 128KiB")
        ->check(SizeValidator())
        ->default_str("the manifest's");
    command->add_option("--granularity", options->granularity, "Unit granularity in bytes: 32 or 128")
        ->check(SizeValidator())
        ->default_str("the manifest's");
    command->add_option("--codeplug-size", options->codeplugSize,
                        "The codeplug size that spreads the units over the blocks")
        ->check(SizeValidator())
        ->default_str("the manifest's, else the blocks' total");
    command->add_flag("--strict", options->strict,
                      "Refuse an image with a block below the 40 % free-space line instead of warning of it");
    command->add_flag("--fit", options->fit,
                      "Choose the fewest blocks (and 128KiB blocks where 64KiB cannot hold the map) that keep every "
                      "block above the 40 % free-space line, and the codeplug size");
    command->add_flag("--paranoid", options->paranoid,
                      "Have the library read the whole codeplug back and compare every byte after writing it, "
                      "beside its check of where each unit went");
    AddOutputStyle(*command, options->style);
    DescribeUse(*command, {"pack radio -o radio.img", "pack radio -o radio.img --format v5le --blocks 8 --force",
                           "pack radio -o radio.img --fit"});
    registry.Add(command, [options](const Console& console) { return RunPack(*options, console); });
}

}  // namespace fdipack_cli
