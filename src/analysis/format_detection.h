// Which of the four formats an image is in: every format is tried on a view
// of the caller's bytes, the ones that open are scored by how plausible their
// unit headers are, and the best one wins; a tie between the best is
// ambiguous. Only the format chosen is then opened, once.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <fdipack/fdi.h>
#include <fdipack/fdi_errors.h>

#include "analysis/image_format.h"

namespace Kestrom::Analysis {

// How plausible an image's unit headers are when read in one format.
struct Plausibility {
    std::int64_t headers = 0;      // non-empty header slots of blocks in use
    std::int64_t implausible = 0;  // unknown status or attribute, failed location checks, overlaps
};

// One format tried on the image.
struct FormatCandidate {
    ImageFormat format;
    bool opens = false;
    std::string failure;  // why it did not open: "<identifier>: <message>"
    std::string reason;   // the message alone
    // The library's code of the refusal; Failure when the bytes are no image
    // the engine takes at all (empty, or too large to address).
    FDIErrorCodes failureCode = FDIErrorCodes::None;
    Plausibility plausibility;
    // When it opens at 128 KiB only because 64 KiB blocks were refused: why.
    std::string blockSizeFallback;
};

enum class DetectionOutcome {
    Opened,        // `chosen` is open
    GivenRefused,  // the format given does not open the image
    NoneOpens,     // no format opens the image
    Ambiguous,     // the best formats are equally plausible
};

struct Detection {
    DetectionOutcome outcome = DetectionOutcome::NoneOpens;
    ImageFormat chosen;
    bool given = false;  // the caller named the format
    std::vector<FormatCandidate> candidates;
    std::string how;      // when opened: one sentence on how the format was decided
    std::string blockSizeFallback;  // when opened at 128 KiB only because 64 KiB blocks were refused: why
    FDIErrorCodes errorCode = FDIErrorCodes::None;  // when not: the library's code of the refusal
    std::string refusal;  // when not: why, e.g. "the format is ambiguous: ..."
};

struct DetectedImage {
    std::unique_ptr<IFDI> fdi;  // set when the outcome is Opened
    Detection detection;
};

// Decides the format of `bytes`, or tries the one given, from views of them:
// nothing is copied and nothing is opened.
Detection DetectFormatOf(std::span<const std::uint8_t> bytes, std::optional<ImageFormat> given = std::nullopt);

// Opens a copy of `bytes` in the format given, or detects it; the copy is made
// once, of the format chosen.
DetectedImage DetectFormat(std::span<const std::uint8_t> bytes, std::optional<ImageFormat> given = std::nullopt);

// The same, taking over `bytes` for the image opened; when none is, `bytes`
// is left as it was.
DetectedImage DetectAndAdopt(std::vector<std::uint8_t>&& bytes, std::optional<ImageFormat> given = std::nullopt);

// The refusal DetectFormat gives any image of `length` bytes when no image of
// that length opens, told from the length alone; nothing when it may open.
std::optional<Detection> RefusedByLength(std::uint64_t length, std::optional<ImageFormat> given = std::nullopt);

// Raises the refusal of a detection that did not open the image: a
// CCustomException with the identifier of its code and `prefix` + its
// refusal, carrying the FDIException of that code as the library's own
// refusals do.
[[noreturn]] void RaiseRefusal(const Detection& detection, const std::string& prefix = "");

// Why no format opens an image, per format, formats with the same reason
// together: "not a valid image in any format (v2le, v2be: <why>) (v5le, v5be: <why>)".
std::string NoFormatReport(const std::vector<FormatCandidate>& candidates);

// Opens a copy of an image in a known format; the library's failures pass through.
std::unique_ptr<IFDI> OpenInFormat(std::span<const std::uint8_t> bytes, ImageFormat format);

// The plausibility of an open image's unit headers.
Plausibility ScoreHeaders(IFDI& fdi);

}  // namespace Kestrom::Analysis
