// Which of the four image formats (version 2 or 5, little- or big-endian) an
// image is in, told from its bytes: every format is tried on them in place,
// the ones that open are scored by how plausible their unit headers are, and
// the best one is chosen; a tie between the best is ambiguous.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <fdipack/export.h>
#include <fdipack/fdi.h>
#include <fdipack/fdi_errors.h>

namespace Kestrom {

struct ImageFormat {
    FDIVersion version = FDIVersion::V2x;
    ByteOrder byteOrder = ByteOrder::LittleEndian;

    friend bool operator==(const ImageFormat&, const ImageFormat&) = default;
};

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
    Plausibility plausibility;  // when it opens
    // When it opens at 128 KiB only because 64 KiB blocks were refused: why.
    std::string blockSizeFallback;
};

enum class DetectionOutcome {
    Opened,        // `chosen` opens the image
    GivenRefused,  // the format given does not open the image
    NoneOpens,     // no format opens the image
    Ambiguous,     // the best formats are equally plausible
};

struct Detection {
    DetectionOutcome outcome = DetectionOutcome::NoneOpens;
    ImageFormat chosen;  // also the best of an ambiguous detection
    bool given = false;  // the caller named the format
    std::vector<FormatCandidate> candidates;  // every format, when none was given
    std::string how;  // when opened: one sentence on how the format was decided
    std::string blockSizeFallback;  // when opened at 128 KiB only because 64 KiB blocks were refused: why
    FDIErrorCodes errorCode = FDIErrorCodes::None;  // when not: the library's code of the refusal
    std::string refusal;  // when not: why, e.g. "the format is ambiguous: ..."
};

// Detects the format of `bytes`, or tries the one given, reading them in
// place: nothing is copied and nothing stays open. Open the image chosen with
// FDIEntity::CreateFDI or AdoptFDI. Raises CCustomException only when memory
// runs out.
FDIPACK_EXPORT Detection DetectImageFormat(std::span<const std::uint8_t> bytes,
                                           std::optional<ImageFormat> given = std::nullopt);

}  // namespace Kestrom
