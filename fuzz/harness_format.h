// The format an input's selector byte picks: version 2 or 5, either byte order.
#pragma once

#include <cstdint>

#include <fdipack/fdi.h>

namespace fdipack_fuzz {

struct Format {
    Kestrom::FDIVersion version;
    Kestrom::ByteOrder byteOrder;
};

inline Format FormatOf(std::uint8_t selector) {
    return {(selector & 1) != 0 ? Kestrom::FDIVersion::V5x : Kestrom::FDIVersion::V2x,
            (selector & 2) != 0 ? Kestrom::ByteOrder::BigEndian : Kestrom::ByteOrder::LittleEndian};
}

}  // namespace fdipack_fuzz
