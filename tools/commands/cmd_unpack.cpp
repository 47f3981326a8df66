// fdipack unpack IMAGE -o DIR: the codeplug as one file per block, every other
// element as a file of its own, and the manifest codeplug.json, written to a
// staging folder and renamed into place. With --salvage, whatever of a damaged
// codeplug can be recovered.
#include <memory>
#include <span>

#include "analysis/codeplug_layout.h"
#include "analysis/image_analysis.h"
#include "analysis/placement.h"
#include "block_names.h"
#include "codeplug/stored_order.h"
#include "codeplug_damage.h"
#include "codeplug_source.h"
#include "command_options.h"
#include "commands.h"
#include "commands/unpack_target.h"
#include "findings.h"
#include "image_build.h"
#include "manifest.h"
#include "other_elements.h"
#include "salvage_report.h"
#include "util/cli_errors.h"
#include "util/file_io.h"
#include "util/sha256.h"
#include "util/sizes.h"

namespace fdipack_cli {

namespace {

// The parser fills these fields through references taken in AddUnpackCommand, and RunUnpack reads
// them only after parsing. ignoreDamage and salvage cannot both be set, because the one flag
// excludes the other.
struct UnpackOptions {
    ImageInput input;
    std::string output;
    bool force = false;
    bool ignoreDamage = false;
    bool salvage = false;
    OutputStyle style;
};

using Kestrom::Analysis::FormatName;
using Kestrom::Analysis::ImageAnalysis;

// The blocks an unpack writes, and what its manifest records of the damage.
struct UnpackedCodeplug {
    Kestrom::CodeplugBlockList blocks;
    std::vector<Finding> damage;
    // Set only under --salvage. Its blocks then run parallel to the list above, index for index,
    // and RunUnpack relies on that when it looks up the status of a block.
    std::optional<Kestrom::SalvageResult> salvage;
};

UnpackedCodeplug ReadForUnpack(const OpenedImage& image, ImageAnalysis& analysis, const UnpackOptions& options,
                               const Console& console) {
    auto checked = ReadCheckedCodeplug(
        image, analysis, InputName(options.input), {kExitFindings, options.ignoreDamage, "unpack --ignore-damage writes it anyway",
                                           "unpack --salvage writes what can be recovered"},
        console);
    if (!checked.damage.empty())
        console.Notice(InputName(options.input) + ": unpacking the damaged codeplug anyway; the manifest records the " +
                       "damage, and pack refuses the folder unless given --accept-damage");
    return {std::move(checked.blocks), std::move(checked.damage), std::nullopt};
}

// Every block the salvage recovers wholly or in part, lost ranges as 0xFF; the
// damage record holds the errors of verify's codeplug checks, or the salvage's
// own findings where those checks find none.
UnpackedCodeplug SalvageForUnpack(ImageAnalysis& analysis, const UnpackOptions& options, const Console& console) {
    const auto label = InputName(options.input);
    UnpackedCodeplug codeplug;
    const auto& salvaged = analysis.Salvage();
    if (!salvaged.result)
        throw ImageError(salvaged.errorId, label + ": the codeplug cannot be salvaged: " + salvaged.failure);
    codeplug.salvage = *salvaged.result;
    const auto& salvage = *codeplug.salvage;
    if (salvage.blocks.empty())
        throw CliError(kExitFindings, "",
                       label + ": no block of a codeplug can be salvaged" +
                           (salvage.mapProblem.empty() ? "" : ": " + salvage.mapProblem));
    for (const auto& finding : analysis.CodeplugFindings().All())
        if (finding.severity == Kestrom::Severity::Error) codeplug.damage.push_back(finding);
    if (codeplug.damage.empty() && !SalvageLostAnything(salvage) && SalvageFoundDamage(salvage))
        for (const auto& problem : SalvageProblems(salvage)) codeplug.damage.push_back({Kestrom::Severity::Error, 0, "salvage", problem});
    for (const auto& block : salvage.blocks) codeplug.blocks.emplace_back(block.id, block.bytes);
    if (!codeplug.damage.empty() || SalvageLostAnything(salvage))
        console.Notice(label + ": the manifest records the damage, and pack refuses the folder unless given --accept-damage");
    return codeplug;
}

// Whether pack, given the folder written, rebuilds the image byte for byte:
// the codeplug size found places its units as the image does, and the other
// elements land where the image holds them.
bool PackRebuildsImage(const OpenedImage& image, const Kestrom::CodeplugBlockList& blocks,
                       const std::vector<OtherElement>& elements, std::uint64_t codeplugSize) {
    auto& fdi = image.Fdi();
    const PackGeometry geometry{image.Format(), fdi.BlockSize(), fdi.Blocks(),
                                static_cast<std::uint64_t>(fdi.UnitGranularity()), codeplugSize};
    try {
        return BuildPackedImage(geometry, blocks, elements, "") == fdi.FDIRawStream();
    } catch (const CliError&) {
        return false;  // pack refuses it, as it will say
    }
}

int RunUnpack(const UnpackOptions& options, const Console& console) {
    if (options.output == kStandardStream)
        throw UsageError("-o -: unpack writes a folder of files, which cannot go to standard output; give -o a folder "
                         "name");
    RequireReplaceableUnpack(PathFromUtf8(options.output), {PathFromUtf8(options.input.path)});
    RequireWritableOutput(PathFromUtf8(options.output), options.force);
    const auto image = LoadImage(options.input);
    auto& fdi = image.Fdi();
    ImageAnalysis analysis(fdi);
    auto codeplug = options.salvage ? SalvageForUnpack(analysis, options, console)
                                    : ReadForUnpack(image, analysis, options, console);
    const auto& blocks = codeplug.blocks;

    const auto elements = ReadImageElements(analysis);
    RefuseUnreadableElements(elements, InputName(options.input),
                             {kExitFindings, options.ignoreDamage || options.salvage,
                              "unpack --ignore-damage or --salvage unpacks the rest, recording it as lost", ""},
                             console);
    if (!elements.unreadable.empty())
        console.Notice(InputName(options.input) + ": the manifest records the elements that cannot be read as lost, and pack "
                       "refuses the folder unless given --accept-damage");

    const auto& layout = analysis.Layout();
    const std::uint64_t total = CodeplugBytes(blocks);
    // Blocks cut into other units than the image holds (a map record joining
    // two blocks of one id) cannot be placed as the image places its units.
    const bool sameUnits = Kestrom::StoredUnitDataSizes(image.Format().version, blocks) == layout.unitDataSizes;
    auto codeplugSize = sameUnits ? Kestrom::Analysis::InferCodeplugSize(layout.unitDataSizes, layout.unitsPerBlock, fdi.BlockSize())
                                  : std::nullopt;
    const bool sizeInferred = codeplugSize.has_value();
    if (!sizeInferred) {
        console.Notice(InputName(options.input) + ": no codeplug size reproduces this image's placement of units; the " +
                       "manifest gives the codeplug's size, " + std::to_string(total) +
                       ", and pack will place the units afresh");
        codeplugSize = total;
    }

    Manifest manifest;
    manifest.format = image.Format();
    manifest.blockSize = fdi.BlockSize();
    manifest.blocks = fdi.Blocks();
    manifest.granularity = static_cast<std::uint64_t>(fdi.UnitGranularity());
    manifest.codeplugSize = codeplugSize;
    manifest.damage = std::move(codeplug.damage);
    for (const auto& entry : elements.unreadable) manifest.lostElements.push_back(LostElementRecord(entry));
    const bool reproducible = sizeInferred && PackRebuildsImage(image, blocks, elements.carried, *codeplugSize);
    if (sizeInferred && !reproducible && !elements.carried.empty())
        console.Notice(InputName(options.input) + ": pack places the other elements afresh; the image it builds from the "
                       "folder holds them all, but is not this image byte for byte");

    StagedFolder folder(PathFromUtf8(options.output), options.force);
    // The blocks' files, then the other elements', all distinct without case.
    std::vector<std::string> wanted;
    for (const auto& block : blocks) wanted.push_back(BlockFileName(block.first));
    for (const auto& element : elements.carried) wanted.push_back(ElementFileName(element.entry.type, element.entry.id));
    const auto files = DistinctFileNames(wanted);
    const auto whatFile = [&](std::size_t f) {
        return f < blocks.size() ? "block " + std::to_string(f + 1) + " (" + BlockIdText(blocks[f].first) + ")"
                                 : OtherElementName(elements.carried[f - blocks.size()].entry);
    };
    // A name taken already is one an earlier name leads to where names ignore case.
    const auto addFile = [&](std::size_t f, std::span<const std::uint8_t> bytes) {
        if (folder.AddFile(PathFromUtf8(files[f]), bytes)) return;
        RequireFileOfItsOwn(folder.Path(), files, f, whatFile);
        throw IoError(whatFile(f) + ": its file " + Quoted(files[f]) + " is in the new folder already");
    };
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        const auto& [id, bytes] = blocks[i];
        ManifestBlock entry{id, files[i], bytes.size(), Sha256Hex(bytes)};
        if (codeplug.salvage && codeplug.salvage->blocks[i].status != Kestrom::SalvageStatus::Intact)
            manifest.salvage.push_back(SalvageDamageRecord(codeplug.salvage->blocks[i], entry.file));
        addFile(i, bytes);
        manifest.codeplugBlocks.push_back(std::move(entry));
    }
    for (std::size_t k = 0; k < elements.carried.size(); ++k) {
        const auto& element = elements.carried[k];
        const std::size_t f = blocks.size() + k;
        ManifestElement entry{element.entry, files[f], element.bytes.size(), Sha256Hex(element.bytes)};
        addFile(f, element.bytes);
        manifest.elements.push_back(std::move(entry));
    }
    const auto manifestText = ManifestToJson(manifest);
    if (!folder.AddFile(kManifestName, {reinterpret_cast<const std::uint8_t*>(manifestText.data()), manifestText.size()}))
        throw IoError(std::string("the manifest's file ") + Quoted(kManifestName) + " is in the new folder already");
    const auto oldFiles = RequireReplaceableUnpack(PathFromUtf8(options.output), {PathFromUtf8(options.input.path)});
    if (const auto kept = folder.Publish(oldFiles); !kept.empty())
        console.Notice(options.output + ": files that an earlier unpack did not write appeared in the folder while it " +
                       "was replaced; they are kept in " + Quoted(Utf8Text(kept)));
    const bool salvageLost =
        codeplug.salvage && (SalvageLostAnything(*codeplug.salvage) || !elements.unreadable.empty());
    const int exitCode = salvageLost ? kExitFindings : kExitOk;

    if (options.style.json) {
        Json doc = JsonDocument("unpack");
        doc["image"] = options.input.path;
        doc["output"] = options.output;
        doc["format"] = FormatJson(image.Format());
        doc["codeplug"] = {{"block_count", blocks.size()}, {"bytes", total}};
        doc["codeplug_size"] = *codeplugSize;
        doc["elements"] = CarriedJson(elements.carried);
        doc["elements"]["lost"] = elements.unreadable.size();
        doc["placement_reproduced"] = reproducible;
        doc["damage"] = Json::array();
        for (const auto& finding : manifest.damage) doc["damage"].push_back(FindingToJson(finding));
        if (codeplug.salvage) {
            for (const auto& record : manifest.salvage) doc["damage"].push_back(record);
            doc["salvage"] = SalvageReportJson(*codeplug.salvage);
            for (std::size_t i = 0; i < blocks.size(); ++i) doc["salvage"]["blocks"][i]["file"] = manifest.codeplugBlocks[i].file;
        }
        for (const auto& record : manifest.lostElements) doc["damage"].push_back(record);
        PrintJson(console, doc);
        return exitCode;
    }
    if (codeplug.salvage) PrintSalvage(*codeplug.salvage, console.out, options.style.exactBytes);
    console.out << "unpacked " << blocks.size() << " blocks (" << FormatSize(total, options.style.exactBytes) << ")"
                << CarriedText(elements.carried, options.style.exactBytes) << " from " << InputName(options.input)
                << " (" << FormatName(image.Format()) << ") into " << ShownName(options.output);
    if (codeplug.salvage) console.out << ": " << SalvageCounts(*codeplug.salvage);
    console.out << '\n';
    return exitCode;
}

}  // namespace

void AddUnpackCommand(CLI::App& app, CommandRegistry& registry) {
    auto options = std::make_shared<UnpackOptions>();
    auto* command = app.add_subcommand(
        "unpack", "Write the codeplug as one file per block, every other element as a file, and codeplug.json");
    AddImageInput(*command, options->input);
    command->add_option("-o,--output", options->output, "The folder to create")
        ->required()
        ->type_name("DIR")
        ->check(NotEmptyName("the folder to create"));
    command->add_flag("--force", options->force, "Replace a folder an earlier unpack wrote");
    command->add_flag("--ignore-damage", options->ignoreDamage,
                      "Unpack a codeplug that verify's codeplug checks find damaged, and the rest of an image holding "
                      "an element that cannot be read, recording the damage in the manifest");
    command->add_flag("--salvage", options->salvage,
                      "Write every block that can be recovered, lost bytes as 0xFF, and record what is lost; exit 1 "
                      "if anything is")
        ->excludes("--ignore-damage");
    AddOutputStyle(*command, options->style);
    DescribeUse(*command, {"unpack radio.img -o radio", "unpack radio.img -o radio --force --json"},
                "the codeplug is damaged or an element beside it cannot be read (without --ignore-damage), or the "
                "image holds no codeplug");
    registry.Add(command, [options](const Console& console) { return RunUnpack(*options, console); });
}

}  // namespace fdipack_cli
