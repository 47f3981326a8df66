#include "codeplug_damage.h"

#include <optional>

#include "analysis/format_readouts.h"
#include "analysis/hex_text.h"
#include "codeplug_source.h"
#include "command_options.h"
#include "util/cli_errors.h"

namespace fdipack_cli {

namespace {

using Kestrom::Analysis::FormatName;
using Kestrom::Analysis::HexText;

// "; read as v2le it holds 12 blocks (--format v2le)" for every other format
// whose read-out of the same bytes is not empty.
std::string OtherFormatsThatRead(const OpenedImage& image) {
    std::string text;
    for (const auto& [format, blocks] : Kestrom::Analysis::OtherFormatsWithACodeplug(image.Fdi(), image.Format()))
        text += "; read as " + FormatName(format) + " it holds " + std::to_string(blocks) + " block" +
                (blocks == 1 ? "" : "s") + " (--format " + FormatName(format) + ")";
    return text;
}

std::string Hint(const std::string& hint) { return hint.empty() ? "" : "; " + hint; }

}  // namespace

std::string FindingLine(const Finding& finding) {
    return HexText(finding.offset) + " " + finding.check + ": " + finding.message;
}

CheckedCodeplug ReadCheckedCodeplug(const OpenedImage& image, Kestrom::Analysis::ImageAnalysis& analysis,
                                    const std::string& label, const DamagePolicy& policy, const Console& console) {
    CheckedCodeplug result;
    for (const auto& finding : analysis.CodeplugFindings().All()) {
        if (finding.severity == Kestrom::Severity::Error) result.damage.push_back(finding);
        else if (finding.severity == Kestrom::Severity::Warning) console.Warning(label + ": " + FindingLine(finding));
    }

    const auto& readOut = analysis.ReadOut();
    std::optional<CliError> failure;  // the library's, reported after the damage that explains it
    if (readOut.failed)
        failure = ImageError(readOut.errorId, label + ": the codeplug cannot be read: " + readOut.failure +
                                                  OtherFormatsThatRead(image) + Hint(policy.unreadableHint));
    result.blocks = readOut.blocks;
    if (!failure && result.blocks.empty())
        throw CliError(policy.exitCode, "",
                       label + ": the codeplug read out as " + FormatName(image.Format()) + " is empty: " +
                           analysis.WhyReadsEmpty().value_or("the map lists no blocks") + OtherFormatsThatRead(image));

    if (!result.damage.empty()) {
        for (const auto& finding : result.damage) console.err << "fdipack: damage: " << label << ": " << FindingLine(finding) << '\n';
        const auto n = result.damage.size();
        if (!policy.ignore)
            throw CliError(policy.exitCode, "",
                           label + ": the codeplug is damaged: " + std::to_string(n) + " error" + (n == 1 ? "" : "s") +
                               " of verify's codeplug checks, the first: " + FindingLine(result.damage.front()) +
                               (failure ? "; the library cannot read it out" + Hint(policy.unreadableHint)
                                        : Hint(policy.ignoreHint)));
    }
    if (failure) throw *failure;
    return result;
}

}  // namespace fdipack_cli
