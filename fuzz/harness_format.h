// The format an input's selector byte picks (version 2 or 5, either byte
// order), and the block geometries the structure-aware harnesses draw.
#pragma once

#include <cstdint>

#include <fdipack/fdi.h>

#include "plan_io.h"

namespace fdipack_fuzz {

struct Format {
    Kestrom::FDIVersion version;
    Kestrom::ByteOrder byteOrder;
};

inline Format FormatOf(std::uint8_t selector) {
    return {(selector & 1) != 0 ? Kestrom::FDIVersion::V5x : Kestrom::FDIVersion::V2x,
            (selector & 2) != 0 ? Kestrom::ByteOrder::BigEndian : Kestrom::ByteOrder::LittleEndian};
}

// The engine creates images of any geometry; only an image that is to be opened
// needs the block sizes that opening accepts. Small blocks keep the images of
// the inputs that are not opened small, and the runs quick. Standard and Large
// come first, as the values 0 and 1 of the flag that once chose between them.
enum class Geometry : std::uint8_t { Standard, Large, Small };

// Three inputs in four draw small blocks; an image of large blocks costs a
// run several times as much.
template <class Io>
void Describe(Io& io, Geometry& geometry) {
    std::uint8_t pick = geometry == Geometry::Small ? 2 : static_cast<std::uint8_t>(geometry);
    io.Range(pick, std::uint8_t{0}, std::uint8_t{7});
    geometry = pick >= 2 ? Geometry::Small : static_cast<Geometry>(pick);
}

inline std::uint64_t BlockSizeOf(Geometry geometry, std::uint64_t small) {
    switch (geometry) {
        case Geometry::Small: return small;
        case Geometry::Standard: return 65536;
        default: return 131072;
    }
}

}  // namespace fdipack_fuzz
