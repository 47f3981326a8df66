// fdipack info IMAGE: format, geometry, a table of blocks, the elements (those
// of the codeplug and those beside it, with their forms) and the codeplug
// held, and the first block short of free space.
#include <array>
#include <cstdio>
#include <map>
#include <memory>
#include <vector>

#include "analysis/image_format.h"
#include "analysis/block_survey.h"
#include "analysis/format_readouts.h"
#include "analysis/image_analysis.h"
#include "block_names.h"
#include "command_options.h"
#include "commands.h"
#include "other_elements.h"
#include "util/cli_errors.h"
#include "util/sizes.h"
#include "util/text_table.h"

namespace fdipack_cli {

using Kestrom::Analysis::FormatDescription;

namespace {

using Kestrom::Analysis::FormatName;
using Kestrom::Analysis::FormatReadout;
using Kestrom::Analysis::kFreeSpaceLinePercent;

// Gathers the figures of one image (block survey, unit counts, codeplug summary, detection record)
// and writes them as one JSON document or as aligned text. AddInfoCommand binds the parsed
// arguments to an InfoOptions and registers a lambda that passes it to RunInfo. Both outputs draw
// on the same locals, so a new figure has to be added to each branch. An unreadable codeplug or a
// block short of space is reported in the output and does not change the exit code.
struct InfoOptions {
    ImageInput input;
    OutputStyle style;
};

// Rounds to one decimal, so 39.96 prints as 40.0. The JSON output carries the unrounded number
// instead.
std::string Percent(double value) {
    std::array<char, 16> buffer{};
    std::snprintf(buffer.data(), buffer.size(), "%.1f", value);
    return buffer.data();
}

int RunInfo(const InfoOptions& options, const Console& console) {
    const auto image = LoadImage(options.input);
    auto& fdi = image.Fdi();
    Kestrom::Analysis::ImageAnalysis analysis(fdi);
    const auto& blocks = analysis.Blocks();
    const auto& units = analysis.Units();
    const auto& readOut = analysis.ReadOut();
    std::uint64_t codeplugBytes = 0;
    for (const auto& block : readOut.blocks) codeplugBytes += block.second.size();
    // Counted one at a time; only the other elements are kept, without their units.
    ElementCensus census;
    std::vector<ElementEntry> others;
    analysis.ForEachElement([&](const ElementEntry& entry) {
        const bool ofTheCodeplug = analysis.IsCodeplugElement(entry);
        Count(census, entry, ofTheCodeplug);
        if (ofTheCodeplug) return;
        others.push_back(entry);
        others.back().units.clear();
    });
    // A read-out that is empty where another format's is not hints at the wrong format.
    const auto elsewhere = readOut.blocks.empty()
                               ? Kestrom::Analysis::OtherFormatsWithACodeplug(fdi, image.Format())
                               : std::vector<FormatReadout>{};
    const std::int32_t shortOfSpace = analysis.FirstBlockShortOfSpace();
    const auto& detection = image.HowDetected();
    const bool exact = options.style.exactBytes;
    const auto imageBytes = fdi.Blocks() * fdi.BlockSize();

    if (options.style.json) {
        Json doc = JsonDocument("info");
        doc["image"] = options.input.path;
        doc["format"] = FormatJson(image.Format());
        Json how;
        how["given"] = detection.given;
        how["how"] = detection.how;
        how["block_size_fallback"] =
            detection.blockSizeFallback.empty() ? Json(nullptr) : Json(detection.blockSizeFallback);
        how["candidates"] = Json::array();
        for (const auto& c : detection.candidates) {
            Json candidate{{"format", FormatJson(c.format)}, {"opens", c.opens}};
            if (c.opens) {
                candidate["unit_headers"] = c.plausibility.headers;
                candidate["implausible_unit_headers"] = c.plausibility.implausible;
            } else {
                candidate["failure"] = c.failure;
            }
            how["candidates"].push_back(candidate);
        }
        doc["detection"] = how;
        doc["geometry"] = {{"block_size", fdi.BlockSize()}, {"block_count", fdi.Blocks()},
                           {"granularity", fdi.UnitGranularity()}, {"image_size", imageBytes}};
        doc["blocks"] = Json::array();
        for (const auto& b : blocks) {
            Json row{{"index", b.index}, {"logical_block", nullptr}, {"state", b.state}, {"in_use", b.inUse}};
            if (b.logicalNumber) row["logical_block"] = *b.logicalNumber;
            row["unit_headers"] = static_cast<std::int64_t>(b.headers.slots.size());
            row["used"] = b.usedBytes;
            row["free"] = b.freeBytes;
            row["free_percent"] = b.freePercent;
            doc["blocks"].push_back(row);
        }
        Json byType = Json::object();
        std::int64_t elements = 0;
        for (const auto& [type, n] : units.elementsByType) {
            byType[std::to_string(type)] = n;
            elements += n;
        }
        doc["elements"] = {{"count", elements},       {"by_type", byType},
                           {"unit_headers", units.headers}, {"valid", units.valid},
                           {"invalid", units.invalid}, {"not_used", units.notUsed},
                           {"unknown_status", units.unknown}};
        doc["elements"].update(CensusJson(census));
        doc["elements"]["others"] = Json::array();
        for (const auto& entry : others) {
            doc["elements"]["others"].push_back({{"type", entry.type}, {"id", entry.id}, {"form", FormName(entry.form)},
                                                 {"size", entry.sizeBytes},
                                                 {"fault", entry.fault ? Json(entry.fault->message) : Json(nullptr)}});
        }
        Json cp{{"readable", !readOut.failed}};
        if (!readOut.failed) {
            cp["block_count"] = readOut.blocks.size();
            cp["bytes"] = codeplugBytes;
            cp["ids"] = Json::array();
            for (const auto& block : readOut.blocks) cp["ids"].push_back(BlockIdText(block.first));
        } else {
            cp["failure"] = readOut.errorId + ": " + readOut.failure;
        }
        cp["read_out_by_other_formats"] = Json::array();
        for (const auto& other : elsewhere)
            cp["read_out_by_other_formats"].push_back({{"format", FormatName(other.format)}, {"blocks", other.blocks}});
        doc["codeplug"] = cp;
        doc["first_block_below_40_percent_free"] = shortOfSpace < 0 ? Json(nullptr) : Json(shortOfSpace);
        PrintJson(console, doc);
        return kExitOk;
    }

    auto& out = console.out;
    out << "image       " << InputName(options.input) << " (" << FormatSize(imageBytes, exact) << ")\n";
    out << "format      " << FormatName(image.Format()) << ": " << FormatDescription(image.Format()) << " ("
        << detection.how << ")\n";
    out << "geometry    " << fdi.Blocks() << " blocks of " << FormatSize(fdi.BlockSize(), exact)
        << ", unit granularity " << fdi.UnitGranularity() << " bytes\n";
    if (!detection.blockSizeFallback.empty())
        out << "note        64 KiB blocks refused (" << detection.blockSizeFallback
            << "): read as 128 KiB blocks without a check of their logical numbers\n";
    if (!elsewhere.empty()) {
        out << "note        the codeplug reads out empty as " << FormatName(image.Format()) << ", but";
        for (std::size_t i = 0; i < elsewhere.size(); ++i)
            out << (i == 0 ? " " : ", ") << elsewhere[i].blocks << " blocks as " << FormatName(elsewhere[i].format);
        out << '\n';
    }
    out << '\n';

    using A = TextTable::Align;
    TextTable table({"block", "logical", "state", "headers", "used", "free", "free %"},
                    {A::Right, A::Right, A::Left, A::Right, A::Right, A::Right, A::Right});
    for (const auto& b : blocks) {
        const std::string logical = b.logicalNumber ? std::to_string(*b.logicalNumber) : "-";
        if (!b.inUse) {
            table.AddRow({std::to_string(b.index), logical, b.state, "-", "-", "-", "-"});
            continue;
        }
        table.AddRow({std::to_string(b.index), logical, b.state, std::to_string(b.headers.slots.size()),
                      FormatSize(static_cast<std::uint64_t>(b.usedBytes), exact),
                      FormatSize(static_cast<std::uint64_t>(b.freeBytes), exact), Percent(b.freePercent)});
    }
    table.Print(out, "  ");

    std::int64_t elements = 0;
    std::string byType;
    for (const auto& [type, n] : units.elementsByType) {
        elements += n;
        byType += (byType.empty() ? "" : ", ") + std::to_string(n) + " of type " + std::to_string(type);
    }
    out << "\nelements    " << elements << (byType.empty() ? "" : " (" + byType + ")") << " in " << units.headers
        << " unit headers: " << units.valid << " valid, " << units.invalid << " invalid";
    if (units.notUsed > 0) out << ", " << units.notUsed << " not used";
    if (units.unknown > 0) out << ", " << units.unknown << " of unknown status";
    out << '\n';
    out << "            " << CensusText(census) << '\n';
    out << "codeplug    ";
    if (readOut.failed) {
        out << "none readable (" << readOut.errorId << ": " << readOut.failure << ")\n";
    } else {
        out << readOut.blocks.size() << " blocks, " << FormatSize(codeplugBytes, exact);
        std::string ids;
        for (const auto& block : readOut.blocks) ids += (ids.empty() ? "" : " ") + BlockIdText(block.first);
        if (!ids.empty()) out << ": " << ids;
        out << '\n';
    }
    out << "free space  ";
    if (shortOfSpace < 0) out << "every block has at least " << kFreeSpaceLinePercent << " % free\n";
    else out << "block " << shortOfSpace << " is the first below " << kFreeSpaceLinePercent << " % free\n";
    return kExitOk;
}

}  // namespace

// The parser fills the options after this function has returned, so they live in a shared_ptr, and
// the copy captured by the lambda keeps them alive until the command runs.
void AddInfoCommand(CLI::App& app, CommandRegistry& registry) {
    auto options = std::make_shared<InfoOptions>();
    auto* command = app.add_subcommand("info", "Format, geometry, blocks, elements and codeplug of an image");
    AddImageInput(*command, options->input);
    AddOutputStyle(*command, options->style);
    DescribeUse(*command, {"info radio.img", "info radio.img --format v5be --json"});
    registry.Add(command, [options](const Console& console) { return RunInfo(*options, console); });
}

}  // namespace fdipack_cli
