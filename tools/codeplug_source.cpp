#include "codeplug_source.h"

#include "codeplug/stored_order.h"
#include "codeplug_damage.h"
#include "command_options.h"
#include "manifest.h"
#include "opened_image.h"
#include "util/cli_errors.h"
#include "util/file_io.h"

namespace fdipack_cli {

std::uint64_t CodeplugBytes(const Kestrom::CodeplugBlockList& blocks) {
    std::uint64_t total = 0;
    for (const auto& block : blocks) total += block.second.size();
    return total;
}

CodeplugSource LoadCodeplugSource(const std::filesystem::path& path, std::optional<Kestrom::Analysis::ImageFormat> format,
                                  bool ignoreDamage, const Console& console) {
    CodeplugSource source;
    source.label = Utf8Text(path);
    // A folder cannot come through standard input, and two images could not
    // both: diff takes names only.
    if (source.label == kStandardStream)
        throw UsageError("'-' would be standard input, which diff does not read; name an image file or an unpacked "
                         "folder");
    const std::string shown = ShownName(source.label);
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) {
        source.isFolder = true;
        auto folder = ReadCodeplugFolder(path, console);
        if (!folder.manifest.damage.empty())
            console.Notice(shown + ": its manifest records damage in the image it was unpacked from, the first: " +
                           FindingLine(folder.manifest.damage.front()));
        source.blocks = std::move(folder.blocks);
        source.elements = std::move(folder.elements);
        if (folder.manifest.format) source.version = folder.manifest.format->version;
        return source;
    }
    const auto image = LoadImageFile(path, format, shown);
    Kestrom::Analysis::ImageAnalysis analysis(image.Fdi());
    auto checked = ReadCheckedCodeplug(
        image, analysis, shown, {kExitBadImage, ignoreDamage, "diff --ignore-damage compares it anyway", ""}, console);
    if (!checked.damage.empty()) console.Notice(shown + ": comparing the damaged codeplug anyway");
    auto elements = ReadImageElements(analysis);
    RefuseUnreadableElements(elements, shown,
                             {kExitBadImage, ignoreDamage, "diff --ignore-damage compares the rest anyway", ""}, console);
    source.blocks = std::move(checked.blocks);
    source.elements = std::move(elements.carried);
    source.version = image.Format().version;
    return source;
}

Kestrom::CodeplugBlockList StoredOrder(const CodeplugSource& source, const CodeplugSource& other) {
    const auto version = other.isFolder ? source.version : other.version;
    if (!source.isFolder || !version) return source.blocks;
    Kestrom::CodeplugBlockList stored;
    stored.reserve(source.blocks.size());
    for (const std::size_t i : Kestrom::StoredBlockOrder(*version, source.blocks)) stored.push_back(source.blocks[i]);
    return stored;
}

}  // namespace fdipack_cli
