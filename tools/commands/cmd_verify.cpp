// fdipack verify IMAGE: every finding, each with its severity, byte offset and
// message. Errors fail the run; warnings fail it with --strict. For a damaged
// codeplug, what the salvage (unpack --salvage) would recover.
#include <algorithm>
#include <memory>
#include <optional>

#include "analysis.h"
#include "command_options.h"
#include "commands.h"
#include "findings.h"
#include "salvage_report.h"
#include "util/cli_errors.h"

namespace fdipack_cli {

namespace {

struct VerifyOptions {
    ImageInput input;
    bool json = false;
    bool strict = false;
};

int RunVerify(const VerifyOptions& options, const Console& console) {
    const auto image = LoadImage(options.input);
    const auto findings = VerifyImage(image.Fdi());
    const auto& all = findings.All();
    const auto errors = findings.Count(Severity::Error);
    const auto warnings = findings.Count(Severity::Warning);
    const bool failed = errors > 0 || (options.strict && warnings > 0);
    std::optional<Kestrom::SalvageResult> salvage;
    try {
        salvage = Kestrom::SalvageCodeplug(image.Fdi());
        if (!SalvageFoundDamage(*salvage)) salvage.reset();
    } catch (const Korvane::Common::Communication::Brakwell::CCustomException& e) {
        console.Warning(InputName(options.input) + ": the salvage cannot be worked out: " + e.ErrorId() + ": " + e.Message());
    }

    if (options.json) {
        Json doc = JsonDocument("verify");
        doc["image"] = options.input.path;
        doc["format"] = FormatJson(image.Format());
        doc["strict"] = options.strict;
        doc["passed"] = !failed;
        doc["errors"] = errors;
        doc["warnings"] = warnings;
        doc["notices"] = findings.Count(Severity::Notice);
        doc["findings"] = Json::array();
        for (const auto& f : all) doc["findings"].push_back(FindingToJson(f));
        if (salvage) doc["salvage"] = SalvageReportJson(*salvage);
        PrintJson(console, doc);
        return failed ? kExitFindings : kExitOk;
    }

    std::size_t checkWidth = 0;
    for (const auto& f : all) checkWidth = std::max(checkWidth, f.check.size());
    for (const auto& f : all) {
        std::string severity = SeverityName(f.severity);
        severity.resize(8, ' ');
        std::string check = f.check;
        check.resize(checkWidth, ' ');
        console.out << severity << HexText(f.offset) << "  " << check << "  " << f.message << '\n';
    }
    if (salvage) {
        console.out << "salvage (unpack --salvage) would recover: " << SalvageCounts(*salvage) << '\n';
        PrintSalvage(*salvage, console.out, false);
    }
    console.out << InputName(options.input) << " (" << FormatName(image.Format()) << "): " << errors << " error"
                << (errors == 1 ? "" : "s") << ", " << warnings << " warning" << (warnings == 1 ? "" : "s")
                << (failed ? ": FAILED" : ": passed") << (options.strict ? " (strict)" : "") << '\n';
    return failed ? kExitFindings : kExitOk;
}

}  // namespace

void AddVerifyCommand(CLI::App& app, CommandRegistry& registry) {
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
