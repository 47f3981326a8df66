// fdipack unpack IMAGE -o DIR: the codeplug as one file per block and the
// manifest codeplug.json, written to a staging folder and renamed into place.
#include <memory>

#include "block_names.h"
#include "cli_errors.h"
#include "codeplug_damage.h"
#include "codeplug_layout.h"
#include "codeplug_source.h"
#include "command_options.h"
#include "commands.h"
#include "file_io.h"
#include "manifest.h"
#include "placement.h"
#include "sha256.h"
#include "sizes.h"
#include "unpack_target.h"

namespace fdipack_cli {

namespace {

struct UnpackOptions {
    ImageInput input;
    std::string output;
    bool force = false;
    bool ignoreDamage = false;
    OutputStyle style;
};

// Checks the destination, reads the codeplug, works out the size that pack needs, fills a staging
// folder and publishes it as the last step that touches the disk. An exception on the way means
// Publish is not reached.
int RunUnpack(const UnpackOptions& options, const Console& console) {
    RequireWritableOutput(options.output, options.force);
    RequireReplaceableUnpack(options.output, {options.input.path});
    const auto image = LoadImage(options.input);
    auto& fdi = image.Fdi();
    auto checked = ReadCheckedCodeplug(
        image, options.input.path, {kExitFindings, options.ignoreDamage, "unpack --ignore-damage writes it anyway"},
        console);
    const auto& blocks = checked.blocks;
    if (!checked.damage.empty())
        console.Notice(options.input.path + ": unpacking the damaged codeplug anyway; the manifest records the damage, " +
                       "and pack refuses the folder unless given --accept-damage");

    const auto layout = ReadCodeplugLayout(image);
    const std::uint64_t total = CodeplugBytes(blocks);
    // Looks for a codeplug size that would spread the units over the blocks as this image does, so
    // that pack can repeat the placement from the manifest alone.
    auto codeplugSize = InferCodeplugSize(layout.unitDataSizes, layout.unitsPerBlock, fdi.BlockSize());
    // Taken before the fallback below, after which codeplugSize holds a value either way.
    const bool reproducible = codeplugSize.has_value();
    if (!reproducible) {
        console.Notice(options.input.path + ": no codeplug size reproduces this image's placement of units; the manifest "
                       "gives the codeplug's size, " + std::to_string(total) + ", and pack will place the units afresh");
        codeplugSize = total;
    }

    Manifest manifest;
    manifest.format = image.Format();
    manifest.blockSize = fdi.BlockSize();
    manifest.blocks = fdi.Blocks();
    manifest.granularity = static_cast<std::uint64_t>(fdi.UnitGranularity());
    manifest.codeplugSize = codeplugSize;
    // Only the damage is moved out: `blocks` still refers into `checked` and is used below. From
    // here on the findings are read from the manifest.
    manifest.damage = std::move(checked.damage);

    StagedFolder folder(options.output, options.force);
    BlockFileNamer namer;
    // The namer must see all blocks in one run to number repeats: a second RT block goes to
    // RT-2.bin, and its entry ties that name to the id.
    for (const auto& [id, bytes] : blocks) {
        ManifestBlock entry{id, namer.Next(id), bytes.size(), Sha256Hex(bytes)};
        WriteFileAtomically(FileInsideFolder(folder.Path(), entry.file), bytes, false);
        // Moved only now, since the write above still needed entry.file.
        manifest.codeplugBlocks.push_back(std::move(entry));
    }
    // Written after the blocks because it lists the name, size and hash of each.
    WriteTextAtomically(folder.Path() / kManifestName, ManifestToJson(manifest), false);
    // The folder at the output path may have changed while the files were being staged, so the
    // check from the start is repeated right before publishing.
    RequireReplaceableUnpack(options.output, {options.input.path});
    folder.Publish();

    if (options.style.json) {
        Json doc = JsonDocument("unpack");
        doc["image"] = options.input.path;
        doc["output"] = options.output;
        doc["format"] = FormatName(image.Format());
        doc["blocks"] = blocks.size();
        doc["bytes"] = total;
        // Holds the inferred size or the total; placement_reproduced tells which.
        doc["codeplug_size"] = *codeplugSize;
        doc["placement_reproduced"] = reproducible;
        // Set first so that an undamaged codeplug still gives an empty array instead of no key.
        doc["damage"] = Json::array();
        for (const auto& finding : manifest.damage) doc["damage"].push_back(FindingToJson(finding));
        PrintJson(console, doc);
        // Damage let through by --ignore-damage still ends in kExitOk; the notice and the damage
        // list report it.
        return kExitOk;
    }
    console.out << "unpacked " << blocks.size() << " blocks (" << FormatSize(total, options.style.exactBytes) << ") from "
                << options.input.path << " (" << FormatName(image.Format()) << ") into " << options.output << '\n';
    return kExitOk;
}

}  // namespace

void AddUnpackCommand(CLI::App& app, CommandRegistry& registry) {
    // Shared with the handler below, because parsing fills the fields and the command runs after
    // this function has returned.
    auto options = std::make_shared<UnpackOptions>();
    auto* command = app.add_subcommand("unpack", "Write the codeplug as one file per block and codeplug.json");
    AddImageInput(*command, options->input);
    command->add_option("-o,--output", options->output, "The folder to create")->required();
    command->add_flag("--force", options->force, "Replace a folder an earlier unpack wrote");
    command->add_flag("--ignore-damage", options->ignoreDamage,
                      "Unpack a codeplug that verify's codeplug checks find damaged, recording the damage in the manifest");
    AddOutputStyle(*command, options->style);
    registry.Add(command, [options](const Console& console) { return RunUnpack(*options, console); });
}

}  // namespace fdipack_cli
