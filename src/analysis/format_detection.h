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

#include <fdipack/detection.h>
#include <fdipack/fdi.h>

#include "analysis/image_format.h"

namespace Kestrom::Analysis {

using Kestrom::Detection;
using Kestrom::DetectionOutcome;
using Kestrom::FormatCandidate;
using Kestrom::Plausibility;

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

// Why no format opens an image, per format, formats with the same reason
// together: "not a valid image in any format (v2le, v2be: <why>) (v5le, v5be: <why>)".
std::string NoFormatReport(const std::vector<FormatCandidate>& candidates);

// Opens a copy of an image in a known format; the library's failures pass through.
std::unique_ptr<IFDI> OpenInFormat(std::span<const std::uint8_t> bytes, ImageFormat format);

// The plausibility of an open image's unit headers.
Plausibility ScoreHeaders(IFDI& fdi);

}  // namespace Kestrom::Analysis
