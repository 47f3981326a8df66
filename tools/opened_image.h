// An image opened through the library, in the format given or detected, with
// read-only access to the engine of its version for the commands that explain an image.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fdipack/fdipack.h>

#include "analysis.h"

namespace fdipack_cli {

class OpenedImage {
public:
    OpenedImage(std::unique_ptr<Kestrom::IFDI> fdi, Detection detection);

    Kestrom::IFDI& Fdi() const { return *m_fdi; }
    ImageFormat Format() const { return m_detection.chosen; }
    const Detection& HowDetected() const { return m_detection; }

    // Calls `f` with the engine of the image's version (CoreV2& or CoreV5&).
    template <class F>
    decltype(auto) Visit(F&& f) const {
        return Kestrom::Analysis::VisitCore(*m_fdi, std::forward<F>(f));
    }

private:
    std::unique_ptr<Kestrom::IFDI> m_fdi;
    Detection m_detection;
};

// Opens `bytes` (read from `label`) in the given format, or detects it on a
// view of them (see DetectFormatOf); the image opened takes the bytes over,
// without a copy. A tie between the best formats is refused. Failures are
// ImageError with the library's identifier.
OpenedImage OpenImage(std::vector<std::uint8_t>&& bytes, std::optional<ImageFormat> given,
                      const std::string& label);

// Refuses, as OpenImage would refuse the bytes, an image of `length` bytes that
// no image of that length can be: a file is told from its size before it is read.
void RequireOpenableLength(std::uint64_t length, std::optional<ImageFormat> given, const std::string& label);

}  // namespace fdipack_cli
