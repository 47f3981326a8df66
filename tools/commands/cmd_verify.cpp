// fdipack verify IMAGE: every finding, each with its severity, byte offset and
// message, the look-up of every element among them; how many elements belong
// to the codeplug and how many lie beside it. Errors fail the run; warnings fail it with --strict. For a damaged
// codeplug, what the salvage (unpack --salvage) would recover.
#include <algorithm>
#include <memory>
#include <optional>

#include "analysis/hex_text.h"
#include "analysis/image_analysis.h"
#include "command_options.h"
#include "commands.h"
#include "findings.h"
#include "other_elements.h"
#include "salvage_report.h"
#include "util/cli_errors.h"

namespace fdipack_cli {

namespace {

using Kestrom::Analysis::FormatName;
using Kestrom::Analysis::HexText;
using Kestrom::Severity;

struct VerifyOptions {
    ImageInput input;
    bool json = false;
    bool strict = false;
};

int RunVerify(const VerifyOptions& options, const Console& console) {
    const auto image = LoadImage(options.input);
    Kestrom::Analysis::ImageAnalysis analysis(image.Fdi());
    const auto& findings = analysis.AllFindings();
    const auto& all = findings.All();
    const auto errors = findings.Count(Severity::Error);
    const auto warnings = findings.Count(Severity::Warning);
    const bool failed = errors > 0 || (options.strict && warnings > 0);
    const auto census = CountElements(analysis);
    const auto& salvaged = analysis.Salvage();
    const Kestrom::SalvageResult* salvage =
        salvaged.result && SalvageFoundDamage(*salvaged.result) ? &*salvaged.result : nullptr;
    if (!salvaged.result)
        console.Warning(InputName(options.input) + ": the salvage cannot be worked out: " + salvaged.errorId + ": " +
                        salvaged.failure);

    if (options.json) {
        Json doc = JsonDocument("verify");
        doc["image"] = options.input.path;
        doc["format"] = FormatJson(image.Format());
        doc["strict"] = options.strict;
        doc["passed"] = !failed;
        doc["errors"] = errors;
        doc["warnings"] = warnings;
        doc["notices"] = findings.Count(Severity::Notice);
        doc["elements"] = CensusJson(census);
        doc["findings"] = Json::array();
        for (const auto& f : all) doc["findings"].push_back(FindingToJson(f));
        if (salvage) doc["salvage"] = SalvageReportJson(*salvage);
        PrintJson(console, doc);
        return failed ? kExitFindings : kExitOk;
    }

    std::size_t checkWidth = 0;
    for (const auto& f : all) checkWidth = std::max(checkWidth, f.check.size());
    for (const auto& f : all) {
        std::string severity = Kestrom::SeverityName(f.severity);
        severity.resize(8, ' ');
        std::string check = f.check;
        check.resize(checkWidth, ' ');
        console.out << severity << HexText(f.offset) << "  " << check << "  " << f.message << '\n';
    }
    if (salvage) {
        console.out << "salvage (unpack --salvage) would recover: " << SalvageCounts(*salvage) << '\n';
        PrintSalvage(*salvage, console.out, false);
    }
    console.out << "elements: " << CensusText(census) << '\n';
    console.out << InputName(options.input) << " (" << FormatName(image.Format()) << "): " << errors << " error"
                << (errors == 1 ? "" : "s") << ", " << warnings << " warning" << (warnings == 1 ? "" : "s")
                << (failed ? ": FAILED" : ": passed") << (options.strict ? " (strict)" : "") << '\n';
    return failed ? kExitFindings : kExitOk;
}

}  // namespace

void AddVerifyCommand(CLI::App& app, CommandRegistry& registry) {
    // Shared with the callback below, because the parser writes into these fields after this
    // function has returned.
    auto options = std::make_shared<VerifyOptions>();
    auto* command = app.add_subcommand("verify", "Check an image and its codeplug; report every finding");
    AddImageInput(*command, options->input);
    command->add_flag("--json", options->json, "Write the findings as JSON");
    command->add_flag("--strict", options->strict, "Fail on warnings too (by default only errors fail)");
    DescribeUse(*command, {"verify radio.img", "verify radio.img --strict --json"},
                "errors were found (or, with --strict, warnings)");
    registry.Add(command, [options](const Console& console) { return RunVerify(*options, console); });
}

}  // namespace fdipack_cli
