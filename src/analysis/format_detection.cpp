#include "analysis/format_detection.h"

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

#include <fdipack/fdi_errors.h>

#include "analysis/header_slots.h"
#include "analysis/taken_ranges.h"
#include "analysis/visit_core.h"
#include "core/image_geometry.h"
#include "errors/boundary_guard.h"

namespace Kestrom::Analysis {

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
    // headers includes the implausible ones, so the difference cannot go below zero. 10 of 12
    // beats 9 of 9, and 10 of 10 beats 10 of 12.
    const auto plausibleA = a.headers - a.implausible;
    const auto plausibleB = b.headers - b.implausible;
    if (plausibleA != plausibleB) return plausibleA > plausibleB;
    return a.implausible < b.implausible;
}

std::string ScoreText(const FormatCandidate& c) {
    return FormatName(c.format) + " " + std::to_string(c.plausibility.headers - c.plausibility.implausible) +
           " of " + std::to_string(c.plausibility.headers);
}

// Calls f with std::type_identity of the engine of `version`: the one place
// where detection tells the versions apart, to name the engine it makes.
template <class F>
decltype(auto) WithEngineOf(FDIVersion version, F&& f) {
    switch (version) {
        case FDIVersion::V2x: return f(std::type_identity<CoreV2>{});
        case FDIVersion::V5x: return f(std::type_identity<CoreV5>{});
        default: break;
    }
    throw std::invalid_argument("format: version " + std::to_string(static_cast<int>(version)) +
                                " is neither 2 nor 5");
}

// One format tried on the caller's bytes in place: whether it opens, why not,
// and, when `scored`, how plausible its unit headers are.
FormatCandidate Probe(std::span<const std::uint8_t> bytes, ImageFormat format, bool scored) {
    FormatCandidate candidate;
    candidate.format = format;
    try {
        WithEngineOf(format.version, [&](auto engine) {
            using Core = typename decltype(engine)::type;
            const Core core(bytes, format.byteOrder, ReadOnlyView{});
            candidate.opens = true;
            candidate.blockSizeFallback = core.Flash().BlockSizeFallback();
            if (scored) candidate.plausibility = ScoreCore(core);
        });
    } catch (const FDIException& e) {
        // Running out of memory says nothing of the format: it leaves detection.
        if (e.ErrorCode() == FDIErrorCodes::OutOfRam) throw;
        candidate.failureCode = e.ErrorCode();
        candidate.failure = FDIException::GetCustomErrorCode(e.ErrorCode()) + ": " + e.Message();
        candidate.reason = e.Message();
    } catch (const std::invalid_argument& e) {
        // No image the engine takes at all: empty, or too large to address.
        candidate.failureCode = FDIErrorCodes::Failure;
        candidate.failure = FDIException::DotFXExceptionCode() + ": " + e.what();
        candidate.reason = e.what();
    }
    return candidate;
}

// The engine of the format chosen over `bytes`, a span (copied) or a vector
// (taken over). Detection has validated the bytes in this format already.
template <class Bytes>
std::unique_ptr<IFDI> OpenChosen(Bytes&& bytes, ImageFormat format) {
    return WithEngineOf(format.version, [&](auto engine) -> std::unique_ptr<IFDI> {
        using Core = typename decltype(engine)::type;
        return std::make_unique<Core>(std::forward<Bytes>(bytes), format.byteOrder);
    });
}

Detection Refused(Detection detection, DetectionOutcome outcome, FDIErrorCodes code, std::string refusal) {
    detection.outcome = outcome;
    detection.errorCode = code;
    detection.refusal = std::move(refusal);
    return detection;
}

}  // namespace

std::unique_ptr<IFDI> OpenInFormat(std::span<const std::uint8_t> bytes, ImageFormat format) {
    auto fdi = FDIEntity::CreateFDI(bytes, format.version, format.byteOrder);
    // A logic_error passes the CCustomException handlers in DetectFormat, so a null image is not
    // mistaken for a format that does not open.
    if (!fdi) throw std::logic_error("the library opened no image");
    return fdi;
}

std::string NoFormatReport(const std::vector<FormatCandidate>& candidates) {
    // Formats that fail for the same reason share one entry, in the order first met, so the report
    // states each distinct reason once.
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
    constexpr auto code = FDIErrorCodes::FDIFailure;
    const std::string failure = FDIException::GetCustomErrorCode(code) + ": " + *reason;
    Detection detection;
    if (given) {
        detection.chosen = *given;
        detection.given = true;
        return Refused(std::move(detection), DetectionOutcome::GivenRefused, code,
                       "does not open as " + FormatName(*given) + ": " + *reason);
    }
    for (const auto format : kAllFormats) {
        FormatCandidate candidate;
        candidate.format = format;
        candidate.failure = failure;
        candidate.reason = *reason;
        candidate.failureCode = code;
        detection.candidates.push_back(candidate);
    }
    auto report = NoFormatReport(detection.candidates);
    return Refused(std::move(detection), DetectionOutcome::NoneOpens, code, std::move(report));
}

Detection DetectFormatOf(std::span<const std::uint8_t> bytes, std::optional<ImageFormat> given) {
    // Told apart before any format is tried, so that a caller that has not read
    // the bytes yet gets the same answer from the length.
    if (auto refused = RefusedByLength(bytes.size(), given)) return std::move(*refused);
    Detection detection;
    if (given) {
        detection.chosen = *given;
        detection.given = true;
        auto tried = Probe(bytes, *given, false);
        if (!tried.opens)
            return Refused(std::move(detection), DetectionOutcome::GivenRefused, tried.failureCode,
                           "does not open as " + FormatName(*given) + ": " + tried.reason);
        detection.outcome = DetectionOutcome::Opened;
        detection.how = "given";
        detection.blockSizeFallback = std::move(tried.blockSizeFallback);
        return detection;
    }

    std::optional<std::size_t> best;
    for (const auto format : kAllFormats) {
        auto candidate = Probe(bytes, format, true);
        if (candidate.opens && (!best || Better(candidate.plausibility, detection.candidates[*best].plausibility)))
            best = detection.candidates.size();
        detection.candidates.push_back(std::move(candidate));
    }
    if (!best) {
        auto report = NoFormatReport(detection.candidates);
        return Refused(std::move(detection), DetectionOutcome::NoneOpens, FDIErrorCodes::FDIFailure, std::move(report));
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
        return Refused(std::move(detection), DetectionOutcome::Ambiguous, FDIErrorCodes::FDIFailure,
                       std::move(refusal));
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
    return detection;
}

DetectedImage DetectFormat(std::span<const std::uint8_t> bytes, std::optional<ImageFormat> given) {
    auto detection = DetectFormatOf(bytes, given);
    if (detection.outcome != DetectionOutcome::Opened) return {nullptr, std::move(detection)};
    auto fdi = OpenChosen(bytes, detection.chosen);
    return {std::move(fdi), std::move(detection)};
}

DetectedImage DetectAndAdopt(std::vector<std::uint8_t>&& bytes, std::optional<ImageFormat> given) {
    auto detection = DetectFormatOf(bytes, given);
    if (detection.outcome != DetectionOutcome::Opened) return {nullptr, std::move(detection)};
    auto fdi = OpenChosen(std::move(bytes), detection.chosen);
    return {std::move(fdi), std::move(detection)};
}

}  // namespace Kestrom::Analysis

namespace Kestrom {

Detection DetectImageFormat(std::span<const std::uint8_t> bytes, std::optional<ImageFormat> given) {
    return RunGuarded([&] { return Analysis::DetectFormatOf(bytes, given); });
}

}  // namespace Kestrom
