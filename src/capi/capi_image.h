// The image handle of the C interface: the library's image and the engine
// behind it, whose buffer the raw view shows.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <variant>

#include <fdipack/fdipack.h>
#include <fdipack/fdipack_c.h>

#include "core/fdi_core.h"

struct fdipack_image {
    std::unique_ptr<Kestrom::IFDI> fdi;
    std::variant<Kestrom::FDICore<Kestrom::FDI_TYPE_V2>*, Kestrom::FDICore<Kestrom::FDI_TYPE_V5>*> core;
};

namespace fdipack_capi {

// Requires a live image argument.
Kestrom::IFDI& FdiOf(const fdipack_image* image);

// The image's bytes as FDIRawStream would copy them, in place.
std::span<const std::uint8_t> RawBytes(const fdipack_image& image);

}  // namespace fdipack_capi
