// An image opened through the library, in the format given or detected, with
// read-only access to the engine of its version for the inspection commands.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include <fdipack/fdipack.h>

#include "core/fdi_core.h"
#include "image_format.h"

namespace fdipack_cli {

using CoreV2 = Kestrom::FDICore<Kestrom::FDI_TYPE_V2>;
using CoreV5 = Kestrom::FDICore<Kestrom::FDI_TYPE_V5>;

// How plausible an image's unit headers are when read in one format.
struct Plausibility {
    std::int64_t headers = 0;      // non-empty header slots of blocks in use
    std::int64_t implausible = 0;  // unknown status or attribute, failed location checks, overlaps
};

// One format tried on the image.
struct FormatCandidate {
    ImageFormat format;
    bool opens = false;
    std::string failure;  // why it did not open
    Plausibility plausibility;
};

struct Detection {
    ImageFormat chosen;
    bool given = false;  // named with --format
    std::vector<FormatCandidate> candidates;
    std::string how;  // one sentence on how the format was decided
};

class OpenedImage {
public:
    OpenedImage(std::unique_ptr<Kestrom::IFDI> fdi, Detection detection);

    Kestrom::IFDI& Fdi() const { return *m_fdi; }
    ImageFormat Format() const { return m_detection.chosen; }
    const Detection& HowDetected() const { return m_detection; }

    // Calls `f` with the engine of the image's version (CoreV2& or CoreV5&).
    template <class F>
    decltype(auto) Visit(F&& f) const {
        return std::visit([&](auto* core) -> decltype(auto) { return f(*core); }, m_core);
    }

private:
    std::unique_ptr<Kestrom::IFDI> m_fdi;
    std::variant<CoreV2*, CoreV5*> m_core;
    Detection m_detection;
};

// Opens `bytes` (read from `label`) in the given format, or detects it: every
// format that opens is scored by the plausibility of its unit headers and the
// best one wins; a tie between the best is ambiguous and refused. Failures are
// ImageError with the library's identifier.
OpenedImage OpenImage(std::span<const std::uint8_t> bytes, std::optional<ImageFormat> given,
                      const std::string& label);

// Opens an image the tool has just built, in a known format.
std::unique_ptr<Kestrom::IFDI> OpenInFormat(std::span<const std::uint8_t> bytes, ImageFormat format);

}  // namespace fdipack_cli
