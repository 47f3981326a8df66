// fdipack dump IMAGE --block N | --element ID[:TYPE]: an annotated hexdump, the
// fields of every block header and unit header labelled.
#include <algorithm>
#include <memory>

#include "analysis/hex_text.h"
#include "analysis/image_analysis.h"
#include "analysis/record_dump.h"
#include "command_options.h"
#include "commands.h"
#include "util/cli_errors.h"
#include "util/hexdump.h"
#include "util/number_option.h"

namespace fdipack_cli {

namespace {

using Kestrom::Analysis::DumpItem;
using Kestrom::Analysis::HexText;

// Both selectors stay text until RunDump, where an empty string means the option was not given.
struct DumpOptions {
    ImageInput input;
    bool json = false;
    std::string block;
    std::string element;
};

// "12" or "0x12:3": the element id and type (0 when not given).
std::pair<std::uint64_t, std::uint64_t> ParseElement(const std::string& text) {
    const auto colon = text.find(':');
    // Without a colon, substr takes the whole text: "12" gives id 12 and type 0, while "0x12:3"
    // gives id 18 and type 3.
    const auto id = ParseNumber(text.substr(0, colon), 0xFFFF);
    const auto type = colon == std::string::npos ? std::optional<std::uint64_t>(0) : ParseNumber(text.substr(colon + 1), 15);
    if (!id || !type)
        throw UsageError("--element: '" + text +
                         "' is not ID or ID:TYPE (id up to 0xFFFF, type up to 15; see fdipack dump --help)");
    return {*id, *type};
}

int RunDump(const DumpOptions& options, const Console& console) {
    if (options.block.empty() == options.element.empty()) throw UsageError("dump: give --block N or --element ID[:TYPE] (see fdipack dump --help)");
    const auto image = LoadImage(options.input);
    Kestrom::Analysis::ImageAnalysis analysis(image.Fdi());
    std::vector<DumpItem> items;
    if (!options.block.empty()) {
        const auto block = ParseNumber(options.block, image.Fdi().Blocks() == 0 ? 0 : image.Fdi().Blocks() - 1);
        if (!block)
            throw UsageError("--block: the image has blocks 0 to " + std::to_string(image.Fdi().Blocks() - 1));
        items = Kestrom::Analysis::DumpBlock(analysis, static_cast<std::int64_t>(*block));
    } else {
        const auto element = ParseElement(options.element);
        const std::uint64_t id = element.first;
        const std::uint64_t type = element.second;
        items = Kestrom::Analysis::DumpElement(analysis, id, type);
        if (items.empty())
            throw UsageError("no unit header of element " + HexText(id, 4) + " type " +
                             std::to_string(type) + " in the image");
    }

    if (options.json) {
        Json doc = JsonDocument("dump");
        doc["image"] = options.input.path;
        doc["format"] = FormatJson(image.Format());
        doc["items"] = Json::array();
        for (const auto& item : items) {
            Json entry{{"title", item.title}, {"position", item.start}, {"length", item.bytes.size()},  // GCOVR_EXCL_LINE
                       {"hex", HexBytes(item.bytes)}};
            if (!item.fields.empty()) {
                entry["fields"] = Json::array();
                for (const auto& f : item.fields) {
                    entry["fields"].push_back({{"name", f.name}, {"position", item.start + static_cast<std::int64_t>(f.offset)},
                                               {"width", f.width}, {"meaning", f.meaning}});
                }
            }
            doc["items"].push_back(entry);
        }
        PrintJson(console, doc);
        return kExitOk;
    }
    for (const auto& item : items) {
        if (!item.fields.empty()) {
            DumpRecord(console.out, item.title, item.bytes, item.start, item.fields);
        } else {
            console.out << HexText(item.start) << "  " << item.title << '\n';
            HexDump(console.out, item.bytes, item.start);
        }
    }
    return kExitOk;
}

}  // namespace

void AddDumpCommand(CLI::App& app, CommandRegistry& registry) {
    // Shared with the runner below, because parsing fills the options and the runner reads them
    // after this function has returned.
    auto options = std::make_shared<DumpOptions>();
    auto* command = app.add_subcommand("dump", "An annotated hexdump of one block or one element");
    AddImageInput(*command, options->input);
    command->add_flag("--json", options->json, "Write the records and bytes as JSON");
    // This bounds the number before any image is open; RunDump checks it again against the blocks
    // that the image really has.
    auto* block = command->add_option("--block", options->block, "The block to dump, from 0, decimal or 0x-hex")
        ->check(NumberUpTo(0xFFFF));
    auto* element = command->add_option("--element", options->element,
                                        "The element to dump: ID or ID:TYPE, decimal or 0x-hex (type 0 when not given)");
    block->excludes(element);
    DescribeUse(*command, {"dump radio.img --block 0", "dump radio.img --element 0x0B:0 --json"});
    registry.Add(command, [options](const Console& console) { return RunDump(*options, console); });
}

}  // namespace fdipack_cli
