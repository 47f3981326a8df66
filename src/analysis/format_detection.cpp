#include "analysis/format_detection.h"

#include <algorithm>
#include <exception>
#include <new>
#include <optional>
#include <stdexcept>
#include <utility>

#include <fdipack/custom_exception.h>
#include <fdipack/fdi_errors.h>

#include "analysis/header_slots.h"
#include "analysis/taken_ranges.h"
#include "analysis/visit_core.h"
#include "core/image_geometry.h"

namespace Kestrom::Analysis {

using Korvane::Common::Communication::Brakwell::CCustomException;

namespace {

// A header is plausible when its status and attribute are values the format
// knows and, when it is valid, its data passes the location checks and does
// not overlap the data of an earlier unit of its block.
template <class T>
Plausibility ScoreCore(const FDICore<T>& core) {
    Plausibility score;
    for (std::int64_t b = 0; b < static_cast<std::int64_t>(core.Blocks()); ++b) {
        if (!core.Flash().IsBlockInUse(b)) continue;
        TakenRanges taken;
        for (const auto& slot : SlotsOfBlock(core, b).slots) {
            ++score.headers;
            bool plausible = slot.status != SlotStatus::Unknown && IsKnownAttribute<T>(slot.attribute);
            if (plausible && slot.status == SlotStatus::Valid) {
                const std::int64_t begin = slot.dataPos;
                const std::int64_t end = slot.dataPos + slot.dataBytes;
                plausible = slot.passesLocationChecks && !taken.Overlaps(begin, end);
                taken.Take(begin, end);
            }
            if (!plausible) ++score.implausible;
        }
    }
    return score;
}

// More plausible headers first, then fewer implausible ones. A wrong format
// that happens to open usually sees no block in use, or headers that make no sense.
bool Better(const Plausibility& a, const Plausibility& b) {
    const auto plausibleA = a.headers - a.implausible;
    const auto plausibleB = b.headers - b.implausible;
    if (plausibleA != plausibleB) return plausibleA > plausibleB;
    return a.implausible < b.implausible;
}

std::string ScoreText(const FormatCandidate& c) {
    return FormatName(c.format) + " " + std::to_string(c.plausibility.headers - c.plausibility.implausible) +
           " of " + std::to_string(c.plausibility.headers);
}

// Running out of memory says nothing of the format: it leaves detection.
void RethrowIfOutOfMemory(const CCustomException& e) {
    try {
        if (e.InnerException()) std::rethrow_exception(e.InnerException());
    } catch (const std::bad_alloc&) {
        throw e;
    } catch (const FDIException& inner) {
        if (inner.ErrorCode() == FDIErrorCodes::OutOfRam) throw e;
    } catch (...) {
    }
}

Detection Refused(Detection detection, DetectionOutcome outcome, std::string errorId, std::string refusal) {
    detection.outcome = outcome;
    detection.errorId = std::move(errorId);
    detection.refusal = std::move(refusal);
    return detection;
}

}  // namespace

std::unique_ptr<IFDI> OpenInFormat(std::span<const std::uint8_t> bytes, ImageFormat format) {
    auto fdi = FDIEntity::CreateFDI(bytes, format.version, format.byteOrder);
    if (!fdi) throw std::logic_error("the library opened no image");
    return fdi;
}

std::string BlockSizeFallback(IFDI& fdi) {
    return VisitCore(fdi, [](const auto& core) { return core.Flash().BlockSizeFallback(); });
}

std::string NoFormatReport(const std::vector<FormatCandidate>& candidates) {
    std::vector<std::pair<std::string, std::string>> groups;  // formats, reason
    for (const auto& c : candidates) {
        if (c.opens) continue;
        const auto same =
            std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.second == c.reason; });
        if (same != groups.end()) same->first += ", " + FormatName(c.format);
        else groups.emplace_back(FormatName(c.format), c.reason);
    }
    std::string report = "not a valid image in any format";
    for (const auto& [formats, reason] : groups) report += " (" + formats + ": " + reason + ")";
    return report;
}

Plausibility ScoreHeaders(IFDI& fdi) {
    return VisitCore(fdi, [](const auto& core) { return ScoreCore(core); });
}

std::optional<Detection> RefusedByLength(std::uint64_t length, std::optional<ImageFormat> given) {
    const auto reason = ImageLengthRefusal(length);
    if (!reason) return std::nullopt;
    const std::string errorId = FDIException::GetCustomErrorCode(FDIErrorCodes::FDIFailure);
    Detection detection;
    if (given) {
        detection.chosen = *given;
        detection.given = true;
        return Refused(std::move(detection), DetectionOutcome::GivenRefused, errorId,
                       "does not open as " + FormatName(*given) + ": " + *reason);
    }
    for (const auto format : kAllFormats) {
        FormatCandidate candidate;
        candidate.format = format;
        candidate.failure = errorId + ": " + *reason;
        candidate.reason = *reason;
        detection.candidates.push_back(candidate);
    }
    auto report = NoFormatReport(detection.candidates);
    return Refused(std::move(detection), DetectionOutcome::NoneOpens, errorId, std::move(report));
}

DetectedImage DetectFormat(std::span<const std::uint8_t> bytes, std::optional<ImageFormat> given) {
    // Told apart before any format is tried, so that a caller that has not read
    // the bytes yet gets the same answer from the length.
    if (auto refused = RefusedByLength(bytes.size(), given)) return {nullptr, std::move(*refused)};
    Detection detection;
    if (given) {
        detection.chosen = *given;
        detection.given = true;
        try {
            auto fdi = OpenInFormat(bytes, *given);
            detection.outcome = DetectionOutcome::Opened;
            detection.how = "given";
            detection.blockSizeFallback = BlockSizeFallback(*fdi);
            return {std::move(fdi), std::move(detection)};
        } catch (const CCustomException& e) {
            RethrowIfOutOfMemory(e);
            return {nullptr, Refused(std::move(detection), DetectionOutcome::GivenRefused, e.ErrorId(),
                                     "does not open as " + FormatName(*given) + ": " + e.Message())};
        }
    }

    // One image is open at a time besides the bytes, so that detection holds at
    // most two copies of them; the best is opened again unless it was the last tried.
    std::unique_ptr<IFDI> kept;
    std::optional<std::size_t> best;
    for (const auto format : kAllFormats) {
        FormatCandidate candidate;
        candidate.format = format;
        kept.reset();
        try {
            auto fdi = OpenInFormat(bytes, format);
            candidate.opens = true;
            candidate.plausibility = ScoreHeaders(*fdi);
            candidate.blockSizeFallback = BlockSizeFallback(*fdi);
            if (!best || Better(candidate.plausibility, detection.candidates[*best].plausibility)) {
                best = detection.candidates.size();
                kept = std::move(fdi);
            }
        } catch (const CCustomException& e) {
            RethrowIfOutOfMemory(e);
            candidate.failure = e.ErrorId() + ": " + e.Message();
            candidate.reason = e.Message();
        }
        detection.candidates.push_back(candidate);
    }
    if (!best) {
        auto report = NoFormatReport(detection.candidates);
        return {nullptr, Refused(std::move(detection), DetectionOutcome::NoneOpens,
                                 FDIException::GetCustomErrorCode(FDIErrorCodes::FDIFailure), std::move(report))};
    }

    const std::size_t bestIndex = *best;
    std::vector<const FormatCandidate*> others;
    for (std::size_t i = 0; i < detection.candidates.size(); ++i)
        if (i != bestIndex && detection.candidates[i].opens) others.push_back(&detection.candidates[i]);
    std::stable_sort(others.begin(), others.end(),
                     [](const auto* a, const auto* b) { return Better(a->plausibility, b->plausibility); });
    const auto& chosen = detection.candidates[bestIndex];
    detection.chosen = chosen.format;
    if (!others.empty() && !Better(chosen.plausibility, others.front()->plausibility)) {
        auto refusal = "the format is ambiguous: " + FormatName(chosen.format) + " and " +
                       FormatName(others.front()->format) + " open with equally plausible unit headers (" +
                       ScoreText(chosen) + ", " + ScoreText(*others.front()) + ")";
        return {nullptr, Refused(std::move(detection), DetectionOutcome::Ambiguous,
                                 FDIException::GetCustomErrorCode(FDIErrorCodes::FDIFailure), std::move(refusal))};
    }
    detection.outcome = DetectionOutcome::Opened;
    detection.blockSizeFallback = chosen.blockSizeFallback;
    if (others.empty()) {
        detection.how = "detected: only " + FormatName(chosen.format) + " opens";
    } else {
        detection.how = "detected: the most plausible unit headers of " + std::to_string(others.size() + 1) +
                        " formats that open: " + ScoreText(chosen);
        for (const auto* other : others) detection.how += ", " + ScoreText(*other);
    }
    if (!kept) kept = OpenInFormat(bytes, chosen.format);
    return {std::move(kept), std::move(detection)};
}

}  // namespace Kestrom::Analysis
