#include "opened_image.h"

#include <algorithm>
#include <stdexcept>

#include "cli_errors.h"
#include "header_slots.h"

namespace fdipack_cli {

using Korvane::Common::Communication::Brakwell::CCustomException;

namespace {

// A header is plausible when its status and attribute are values the format
// knows and, when it is valid, its data passes the location checks and does
// not overlap the data of an earlier unit of its block.
template <class T>
Plausibility ScoreHeaders(const Kestrom::FDICore<T>& core) {
    Plausibility score;
    for (std::int64_t b = 0; b < static_cast<std::int64_t>(core.Blocks()); ++b) {
        if (!core.IsBlockInUse(b)) continue;
        std::vector<std::pair<std::int64_t, std::int64_t>> taken;
        for (const auto& slot : SlotsOfBlock(core, b).slots) {
            ++score.headers;
            bool plausible = slot.status != SlotStatus::Unknown && IsKnownAttribute<T>(slot.attribute);
            if (plausible && slot.status == SlotStatus::Valid) {
                const std::int64_t begin = slot.dataPos;
                const std::int64_t end = slot.dataPos + slot.dataBytes;
                plausible = slot.passesLocationChecks &&
                            std::none_of(taken.begin(), taken.end(), [&](const auto& range) {
                                return begin < range.second && range.first < end;
                            });
                taken.emplace_back(begin, end);
            }
            if (!plausible) ++score.implausible;
        }
    }
    return score;
}

std::variant<CoreV2*, CoreV5*> EngineOf(Kestrom::IFDI& fdi) {
    if (auto* v2 = dynamic_cast<CoreV2*>(&fdi)) return v2;
    if (auto* v5 = dynamic_cast<CoreV5*>(&fdi)) return v5;
    throw std::logic_error("the library returned an image of an unknown kind");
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

}  // namespace

OpenedImage::OpenedImage(std::unique_ptr<Kestrom::IFDI> fdi, Detection detection)
    : m_fdi(std::move(fdi)), m_core(EngineOf(*m_fdi)), m_detection(std::move(detection)) {}

std::unique_ptr<Kestrom::IFDI> OpenInFormat(std::span<const std::uint8_t> bytes, ImageFormat format) {
    auto fdi = Kestrom::FDIEntity::CreateFDI(bytes, format.version, format.byteOrder);
    if (!fdi) throw std::logic_error("the library opened no image");
    return fdi;
}

OpenedImage OpenImage(std::span<const std::uint8_t> bytes, std::optional<ImageFormat> given,
                      const std::string& label) {
    if (bytes.empty()) throw ImageError(kFdiFailureId, label + ": the file is empty");
    if (given) {
        try {
            return {OpenInFormat(bytes, *given), Detection{*given, true, {}, "given with --format"}};
        } catch (const CCustomException& e) {
            throw ImageError(e.ErrorId(), label + ": does not open as " + FormatName(*given) + ": " + e.Message());
        }
    }

    // One image is open at a time besides the bytes, so that detection holds at
    // most two copies of them; the best is opened again unless it was the last tried.
    Detection detection;
    std::unique_ptr<Kestrom::IFDI> kept;
    std::optional<std::size_t> best;
    for (const auto format : kAllFormats) {
        FormatCandidate candidate{format, false, "", {}};
        kept.reset();
        try {
            auto fdi = OpenInFormat(bytes, format);
            candidate.opens = true;
            std::visit([&](auto* core) { candidate.plausibility = ScoreHeaders(*core); }, EngineOf(*fdi));
            if (!best || Better(candidate.plausibility, detection.candidates[*best].plausibility)) {
                best = detection.candidates.size();
                kept = std::move(fdi);
            }
        } catch (const CCustomException& e) {
            candidate.failure = e.ErrorId() + ": " + e.Message();
        }
        detection.candidates.push_back(candidate);
    }
    if (!best) throw ImageError(kFdiFailureId, label + ": not a valid image in any format (v2le, v2be, v5le, v5be)");

    const std::size_t bestIndex = *best;
    std::vector<const FormatCandidate*> others;
    for (std::size_t i = 0; i < detection.candidates.size(); ++i)
        if (i != bestIndex && detection.candidates[i].opens) others.push_back(&detection.candidates[i]);
    std::stable_sort(others.begin(), others.end(),
                     [](const auto* a, const auto* b) { return Better(a->plausibility, b->plausibility); });
    const auto& chosen = detection.candidates[bestIndex];
    if (!others.empty() && !Better(chosen.plausibility, others.front()->plausibility))
        throw ImageError(kFdiFailureId, label + ": the format is ambiguous: " + FormatName(chosen.format) + " and " +
                                            FormatName(others.front()->format) +
                                            " open with equally plausible unit headers (" + ScoreText(chosen) +
                                            ", " + ScoreText(*others.front()) + "); name one with --format");
    detection.chosen = chosen.format;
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

}  // namespace fdipack_cli
