// The image handle of the C interface: the library's image, whose engine's
// buffer the raw view shows.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include <fdipack/fdipack.h>
#include <fdipack/fdipack_c.h>


struct fdipack_image {
    std::unique_ptr<Kestrom::IFDI> fdi;
};

// Bytes the caller fills, then hands over to the image opened from them.
struct fdipack_buffer {
    std::vector<std::uint8_t> bytes;
};

namespace fdipack_capi {

// Requires a live image argument.
Kestrom::IFDI& FdiOf(const fdipack_image* image);

// The image's bytes as FDIRawStream would copy them, in place.
std::span<const std::uint8_t> RawBytes(const fdipack_image& image);

}  // namespace fdipack_capi
