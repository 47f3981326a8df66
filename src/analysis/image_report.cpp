// The public analysis: verify's findings and the blocks at a glance.
#include <stdexcept>

#include <fdipack/analysis.h>

#include "analysis/image_analysis.h"
#include "analysis/visit_core.h"
#include "errors/boundary_guard.h"

namespace Kestrom {

namespace {

bool HasEngine(IFDI& fdi) {
    if (fdi.Version() != FDIVersion::V2x && fdi.Version() != FDIVersion::V5x) return false;
    Analysis::VisitCore(fdi, [](const auto& core) {
        if (core.Flash().IsReleased()) throw std::logic_error("fdi: the image has been released");
    });
    return true;
}

FlashBlockSurvey PublicSurvey(const Analysis::BlockSurvey& b) {
    return {.index = static_cast<std::uint64_t>(b.index),
            .logicalNumber = b.logicalNumber,
            .state = b.state,
            .inUse = b.inUse,
            .unitHeaders = b.headers.slots.size(),
            .usedBytes = static_cast<std::uint64_t>(b.usedBytes),
            .freeBytes = static_cast<std::uint64_t>(b.freeBytes),
            .freePercent = b.freePercent,
            .belowFreeSpaceLine = b.belowFreeSpaceLine};
}

}  // namespace

std::vector<Finding> Verify(IFDI& fdi) {
    return RunGuarded([&]() -> std::vector<Finding> {
        if (!HasEngine(fdi)) return {};
        return Analysis::ImageAnalysis(fdi).AllFindings().All();
    });
}

ImageReport AnalyseImage(IFDI& fdi) {
    return RunGuarded([&]() -> ImageReport {
        if (!HasEngine(fdi)) return {};
        Analysis::ImageAnalysis analysis(fdi);
        ImageReport report;
        for (const auto& block : analysis.Blocks()) report.blocks.push_back(PublicSurvey(block));
        report.elements = analysis.Elements();
        report.findings = analysis.AllFindings().All();
        return report;
    });
}

const char* SeverityName(Severity severity) {
    switch (severity) {
        case Severity::Error: return "error";
        case Severity::Warning: return "warning";
        case Severity::Notice: return "notice";
    }
    return "";  // GCOVR_EXCL_LINE: the switch names every severity
}

}  // namespace Kestrom
