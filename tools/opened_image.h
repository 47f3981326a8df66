// An image opened through the library, in the format given or detected.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fdipack/fdipack.h>

#include "analysis/format_detection.h"
#include "analysis/image_format.h"

namespace fdipack_cli {

class OpenedImage {
public:
    OpenedImage(std::unique_ptr<Kestrom::IFDI> fdi, Kestrom::Analysis::Detection detection);

    Kestrom::IFDI& Fdi() const { return *m_fdi; }
    Kestrom::Analysis::ImageFormat Format() const { return m_detection.chosen; }
    const Kestrom::Analysis::Detection& HowDetected() const { return m_detection; }

private:
    std::unique_ptr<Kestrom::IFDI> m_fdi;
    Kestrom::Analysis::Detection m_detection;
};

// Opens `bytes` (read from `label`) in the given format, or detects it on a
// view of them (see DetectFormatOf); the image opened takes the bytes over,
// without a copy. A tie between the best formats is refused. Failures are
// ImageError with the library's identifier.
OpenedImage OpenImage(std::vector<std::uint8_t>&& bytes, std::optional<Kestrom::Analysis::ImageFormat> given,
                      const std::string& label);

// Refuses, as OpenImage would refuse the bytes, an image of `length` bytes that
// no image of that length can be: a file is told from its size before it is read.
void RequireOpenableLength(std::uint64_t length, std::optional<Kestrom::Analysis::ImageFormat> given,
                           const std::string& label);

}  // namespace fdipack_cli
