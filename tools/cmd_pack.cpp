// fdipack pack DIR -o IMAGE: a blank image of the manifest's geometry (or the
// one given), the codeplug written into it, and the result checked: the bytes
// must open again as an image of the same format and geometry and read back
// the same codeplug before the image file is written.
#include <algorithm>
#include <memory>

#include "block_names.h"
#include "cli_errors.h"
#include "codeplug_source.h"
#include "command_options.h"
#include "commands.h"
#include "file_io.h"
#include "manifest.h"
#include "number_option.h"
#include "sizes.h"

namespace fdipack_cli {

namespace {

using Korvane::Common::Communication::Brakwell::CCustomException;

// Sizes stay as the text typed. An empty string means the option was not given, which is how
// Choose knows to fall back to the manifest.
struct PackOptions {
    std::string folder;
    std::string output;
    bool force = false;
    std::string format;
    std::string blocks;
    std::string blockSize;
    std::string granularity;
    std::string codeplugSize;
    OutputStyle style;
};

// The settled values, from the command line, the manifest or the codeplug itself; BuildImage
// creates the image from them and then compares the reopened image with them.
struct Geometry {
    ImageFormat format;
    std::uint64_t blockSize = 0;
    std::uint64_t blocks = 0;
    std::uint64_t granularity = 0;
    std::uint64_t codeplugSize = 0;
};

// Opening works the geometry out from the bytes alone; an image it would read
// differently is refused up front.
void RequireDetectableGeometry(const Geometry& g) {
    if (g.blockSize != 65536 && g.blockSize != 131072)
        throw UsageError("block size " + std::to_string(g.blockSize) +
                         " cannot be detected when the image is opened: use 64KiB or 128KiB");
    if (g.granularity != 32 && g.granularity != 128)
        throw UsageError("granularity " + std::to_string(g.granularity) +
                         " cannot be detected when the image is opened: use 32 or 128");
    // The last block is left free, so 2 blocks leave just one for the map and the units.
    if (g.blocks < 2) throw UsageError("an image for a codeplug needs at least 2 blocks, not " + std::to_string(g.blocks));
    if (g.format.version == Kestrom::FDIVersion::V2x && g.blocks > 256)
        throw UsageError("a version 2 image of " + std::to_string(g.blocks) +
                         " blocks cannot be opened: its 8-bit logical block numbers repeat after 256 blocks");
    if (g.blocks * g.blockSize >= 0x80000000ull) throw UsageError("images of 2 GiB or more are not supported");
}

// The command line wins over the manifest. Dereferencing ParseSize relies on the SizeValidator on
// each of these options having refused unreadable text during parsing. With neither source, the
// option's name goes into `missing`; the 0 returned is only a filler, as ResolveGeometry throws
// before using it.
std::uint64_t Choose(const std::string& flag, const char* name, std::optional<std::uint64_t> fromManifest,
                     std::vector<std::string>& missing) {
    if (!flag.empty()) return *ParseSize(flag);
    if (fromManifest) return *fromManifest;
    missing.emplace_back(name);
    return 0;
}

// Gaps are collected instead of thrown one by one, so a single error names every option the user
// still has to give. With no block count and no granularity the list reads "--blocks,
// --granularity".
Geometry ResolveGeometry(const PackOptions& options, const Manifest& manifest, std::uint64_t codeplugBytes) {
    Geometry g;
    std::vector<std::string> missing;
    if (const auto format = ParseFormatOption(options.format)) g.format = *format;
    else if (manifest.format) g.format = *manifest.format;
    else missing.emplace_back("--format");
    g.blockSize = Choose(options.blockSize, "--block-size", manifest.blockSize, missing);
    g.blocks = Choose(options.blocks, "--blocks", manifest.blocks, missing);
    g.granularity = Choose(options.granularity, "--granularity", manifest.granularity, missing);
    if (!missing.empty()) {
        std::string list;
        for (const auto& m : missing) list += (list.empty() ? "" : ", ") + m;
        throw UsageError("the manifest gives no " + list + "; give them on the command line");
    }
    // This value cannot be missing: the option comes first, then the manifest, then the total size
    // of the blocks, so it is settled after the check for gaps.
    g.codeplugSize = !options.codeplugSize.empty() ? *ParseSize(options.codeplugSize)
                                                    : manifest.codeplugSize.value_or(codeplugBytes);
    return g;
}

// The two lists hold the same blocks, whatever their order.
bool SameBlocks(Kestrom::CodeplugBlockList a, Kestrom::CodeplugBlockList b) {
    // Both parameters are copies, so the callers' lists keep their order. Whole entries are sorted
    // and compared, so repeated ids must match in number and in bytes too.
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    return a == b;
}

// Works in memory only: writes the codeplug into a blank image, takes its raw bytes, then reopens
// those bytes and compares geometry and blocks with what was asked for. Library exceptions become
// ImageError, which keeps their error id, or UsageError when the image would not open again.
// `folder` is used just for messages.
std::vector<std::uint8_t> BuildImage(const Geometry& g, const Kestrom::CodeplugBlockList& blocks,
                                     const std::string& folder) {
    std::vector<std::uint8_t> raw;
    Kestrom::CodeplugBlockList written;
    try {
        auto fdi = Kestrom::FDIEntity::CreateFDI(g.blocks, g.blockSize, g.granularity, g.format.byteOrder, g.format.version);
        auto pack = Kestrom::CodeplugFDIFactory::CreateCodeplugFDIPack(fdi.get());
        pack->WriteCodeplug(blocks, g.codeplugSize);
        raw = fdi->FDIRawStream();
        // The codeplug as the writing object itself reads it, kept to compare with what the
        // reopened bytes give.
        written = pack->GetCodeplugBlockDataSet();
    } catch (const CCustomException& e) {
        throw ImageError(e.ErrorId(), folder + ": the codeplug cannot be written: " + e.Message());
    }

    const std::string as = FormatName(g.format) + ", " + std::to_string(g.blocks) + " blocks of " +
                           std::to_string(g.blockSize) + " bytes, granularity " + std::to_string(g.granularity);
    std::unique_ptr<Kestrom::IFDI> reopened;
    try {
        // Opens from the raw bytes, not from `fdi`, so the checks below see what a later reader of
        // the file would see.
        reopened = OpenInFormat(raw, g.format);
    } catch (const CCustomException& e) {
        throw UsageError("the image built (" + as + ") would not open again: " + e.ErrorId() + ": " + e.Message());
    }
    if (reopened->BlockSize() != g.blockSize || reopened->Blocks() != g.blocks)
        throw UsageError("the image built (" + as + ") would open as " + std::to_string(reopened->Blocks()) +
                         " blocks of " + std::to_string(reopened->BlockSize()) + " bytes");
    // RequireDetectableGeometry could check only the number asked for. Whether 128 is recognised
    // depends on where the units landed, which is known only after writing.
    if (static_cast<std::uint64_t>(reopened->UnitGranularity()) != g.granularity)
        throw UsageError("the image built (" + as + ") would open with granularity " +
                         std::to_string(reopened->UnitGranularity()) +
                         ": granularity 128 is detected only where a block's last unit lies at least 15 units "
                         "below its block header; use granularity 32 or a larger codeplug");
    Kestrom::CodeplugBlockList readBack;
    try {
        readBack = ReadCodeplug(*reopened);
    } catch (const CCustomException& e) {
        throw ImageError(e.ErrorId(), "the image built (" + as + ") does not read back: " + e.Message());
    }
    // The first comparison minds the order: both reads must give the same list. The second ignores
    // it, because the library may store blocks in another order than the folder's. Two RT blocks
    // of 10 and 20 bytes stored side by side read back as one of 30; both reads agree on that, so
    // only the second comparison catches it.
    if (readBack != written || !SameBlocks(readBack, blocks))
        throw ImageError("", "the image built (" + as + ") does not read back the codeplug of " + folder +
                                 " (blocks of one id stored next to each other read back as one block)");
    return raw;
}

// The output path is checked before the folder is read, so a refused destination costs no work.
// The check against the inputs has to wait for the list of files that reading the folder yields.
int RunPack(const PackOptions& options, const Console& console) {
    RequireWritableOutput(options.output, options.force);
    RefuseOutputInsideFolder(options.output, options.folder);
    const auto folder = ReadCodeplugFolder(options.folder, console);
    // The manifest counts as an input along with the block files, so the image cannot be written
    // over any of them.
    std::vector<std::filesystem::path> inputs{std::filesystem::path(options.folder) / kManifestName};
    for (const auto& file : folder.files) inputs.push_back(std::filesystem::path(options.folder) / file);
    RefuseOutputOverInputs(options.output, inputs);
    // Used twice: as the last fallback for the codeplug size, and as the byte count reported at
    // the end.
    const std::uint64_t total = CodeplugBytes(folder.blocks);
    const auto geometry = ResolveGeometry(options, folder.manifest, total);
    RequireDetectableGeometry(geometry);
    const auto raw = BuildImage(geometry, folder.blocks, options.folder);
    // BuildImage throws unless the image read back correctly, so a failed build never reaches this
    // write, with --force or without.
    WriteFileAtomically(options.output, raw, options.force);

    // JSON replaces the sentence below and gives sizes as plain numbers, whatever exactBytes says.
    if (options.style.json) {
        Json doc = JsonDocument("pack");
        doc["folder"] = options.folder;
        doc["output"] = options.output;
        doc["format"] = FormatName(geometry.format);
        doc["geometry"] = {{"block_size", geometry.blockSize}, {"blocks", geometry.blocks},
                           {"granularity", geometry.granularity}, {"image_size", raw.size()}};
        doc["codeplug_size"] = geometry.codeplugSize;
        doc["blocks"] = folder.blocks.size();
        doc["bytes"] = total;
        PrintJson(console, doc);
        return kExitOk;
    }
    const bool exact = options.style.exactBytes;
    console.out << "packed " << folder.blocks.size() << " blocks (" << FormatSize(total, exact) << ") from "
                << options.folder << " into " << options.output << ": " << FormatName(geometry.format) << ", "
                << geometry.blocks << " blocks of " << FormatSize(geometry.blockSize, exact) << ", granularity "
                << geometry.granularity << ", codeplug size " << geometry.codeplugSize << '\n';
    return kExitOk;
}

CLI::Validator SizeValidator() {
    // CLI11 takes an empty result as success and any other text as the error to show. The value is
    // only tested here; Choose and ResolveGeometry parse it again.
    return CLI::Validator(
        [](std::string& value) -> std::string {
            return ParseSize(value) ? "" : "must be a size such as 65536, 0x10000 or 64KiB";
        },
        "SIZE");
}

}  // namespace

void AddPackCommand(CLI::App& app, CommandRegistry& registry) {
    // CLI11 stores parsed values into these fields after this function has returned, so they live
    // on the heap, and the handler registered below shares ownership of them.
    auto options = std::make_shared<PackOptions>();
    auto* command = app.add_subcommand("pack", "Build an image from an unpacked codeplug folder");
    command->add_option("DIR", options->folder, "The folder holding codeplug.json")->required();
    command->add_option("-o,--output", options->output, "The image file to write")->required();
    command->add_flag("--force", options->force, "Replace an existing image file");
    AddFormatOption(*command, options->format, "The image format, instead of the manifest's");
    command->add_option("--blocks", options->blocks, "Number of flash blocks, the last left free")->check(SizeValidator());
    command->add_option("--block-size", options->blockSize, "Bytes per flash block: 64KiB or 128KiB")->check(SizeValidator());
    command->add_option("--granularity", options->granularity, "Unit granularity in bytes: 32 or 128")->check(SizeValidator());
    command->add_option("--codeplug-size", options->codeplugSize,
                        "The codeplug size that spreads the units over the blocks (default: the manifest's, else "
                        "the total of the blocks)")
        ->check(SizeValidator());
    AddOutputStyle(*command, options->style);
    // The capture copies the pointer, not the options, so the handler sees what parsing stored
    // later.
    registry.Add(command, [options](const Console& console) { return RunPack(*options, console); });
}

}  // namespace fdipack_cli
