// fdipack map IMAGE: a picture of every block, as text or (--svg FILE) as SVG.
#include <cstdlib>
#include <memory>

#include "analysis/image_format.h"
#include "analysis/block_survey.h"
#include "analysis/image_analysis.h"
#include "command_options.h"
#include "commands.h"
#include "commands/map_render.h"
#include "util/cli_errors.h"
#include "util/file_io.h"
#include "util/number_option.h"

namespace fdipack_cli {

using Kestrom::Analysis::FormatName;
using Kestrom::Analysis::kFreeSpaceLinePercent;

namespace {

// Surveys the blocks of an image, lays them out as regions and renders these as SVG, JSON or a
// text picture. RunMap checks the output target before it loads the image, then lays the blocks
// out once for all three forms. An SVG file and JSON can come from the same run, whereas the text
// picture is drawn only when neither was asked for.
struct MapOptions {
    ImageInput input;
    bool json = false;
    std::string svg;
    bool force = false;
    int width = 64;
    std::string colour = "auto";
};

// These strings become the kind values in the JSON output, so renaming one changes what its
// readers see.
const char* KindName(RegionKind kind) {
    switch (kind) {
        case RegionKind::Headers: return "headers";
        case RegionKind::Free: return "free";  // GCOVR_EXCL_LINE: free regions are left out
        case RegionKind::Data: return "data";
        case RegionKind::VoidData: return "void-data";
        case RegionKind::BlockHeader: return "block-header";
    }
    return "";  // GCOVR_EXCL_LINE: the switch names every kind
}

int RunMap(const MapOptions& options, const Console& console) {
    const bool toStdout = options.svg == kStandardStream;
    if (toStdout && options.json) throw UsageError("--svg - and --json both write to standard output; give one");
    if (!options.svg.empty() && !toStdout) {
        RequireWritableOutput(PathFromUtf8(options.svg), options.force);
        RefuseOutputOverInputs(PathFromUtf8(options.svg), {PathFromUtf8(options.input.path)});
    }
    const auto image = LoadImage(options.input);
    Kestrom::Analysis::ImageAnalysis analysis(image.Fdi());
    const auto blocks = LayOutBlocks(analysis.Blocks());
    if (!options.svg.empty()) {
        const std::string title = options.input.path + " (" + FormatName(image.Format()) + ")";
        if (toStdout) {
            console.out << RenderSvgMap(blocks, title);
            return kExitOk;
        }
        WriteTextAtomically(PathFromUtf8(options.svg), RenderSvgMap(blocks, title), options.force);
    }
    if (options.json) {
        Json doc = JsonDocument("map");
        doc["image"] = options.input.path;
        doc["format"] = FormatJson(image.Format());
        doc["free_space_line_percent"] = kFreeSpaceLinePercent;
        doc["blocks"] = Json::array();
        for (const auto& b : blocks) {
            Json regions = Json::array();
            for (const auto& r : b.regions) {
                if (r.kind == RegionKind::Free) continue;  // everything not covered is free
                Json region{{"kind", KindName(r.kind)}, {"begin", r.begin}, {"end", r.end}};
                if (r.kind == RegionKind::Data || r.kind == RegionKind::VoidData) region["id"] = r.id;
                regions.push_back(region);
            }
            doc["blocks"].push_back({{"index", b.index},
                                     {"state", b.state},
                                     {"in_use", b.inUse},
                                     {"free_percent", b.freePercent},
                                     {"below_free_space_line", b.belowLine},
                                     {"free_space_line", b.freeSpaceLine},
                                     {"regions", regions}});
        }
        PrintJson(console, doc);
        return kExitOk;
    }
    if (!options.svg.empty()) return kExitOk;
    // NO_COLOR (set and not empty) turns colour off unless it is asked for by name.
    const char* noColour = std::getenv("NO_COLOR");
    const bool colourWanted = console.outIsTerminal && (noColour == nullptr || *noColour == '\0');
    const bool colour = options.colour == "always" || (options.colour == "auto" && colourWanted);
    RenderTextMap(blocks, {options.width, colour}, console.out);
    return kExitOk;
}

}  // namespace

void AddMapCommand(CLI::App& app, CommandRegistry& registry) {
    auto options = std::make_shared<MapOptions>();
    auto* command = app.add_subcommand("map", "A picture of every block: headers, data, free gap, 40 % line");
    AddImageInput(*command, options->input);
    command->add_flag("--json", options->json, "Write the regions of every block as JSON");
    command->add_option("--svg", options->svg, "Write the picture as SVG to this file (- for standard output)")
        ->type_name("FILE")
        ->check(NotEmptyName("the SVG file to write, or - for standard output"));
    command->add_flag("--force", options->force, "Replace an existing SVG file");
    command->add_option("--width", options->width, "Characters per block in the text picture, 16 to 1024")
        ->check(NumberFromTo(16, 1024))
        ->capture_default_str();
    command->add_option("--color", options->colour,
                        "Colour the text picture: auto (when stdout is a terminal and NO_COLOR is not set), always "
                        "or never")
        ->check(OneOf({"auto", "always", "never"}))
        ->capture_default_str();
    DescribeUse(*command, {"map radio.img --width 48", "map radio.img --svg map.svg"});
    registry.Add(command, [options](const Console& console) { return RunMap(*options, console); });
}

}  // namespace fdipack_cli
