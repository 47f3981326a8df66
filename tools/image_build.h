// The image pack builds: a blank image of the geometry, the codeplug written
// into it, then the other elements after it in order of type and id. unpack
// builds it too, to tell whether pack rebuilds the image byte for byte.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <fdipack/fdipack.h>

#include "analysis/image_format.h"
#include "other_elements.h"

namespace fdipack_cli {

struct PackGeometry {
    Kestrom::Analysis::ImageFormat format;
    std::uint64_t blockSize = 0;
    std::uint64_t blocks = 0;
    std::uint64_t granularity = 0;
    std::uint64_t codeplugSize = 0;
    // How the library proves the codeplug it wrote reads back (pack --paranoid: Full).
    Kestrom::ReadBackCheck readBack = Kestrom::ReadBackCheck::Placement;
};

// "v2le, 4 blocks of 65536 bytes, granularity 32"
std::string GeometryText(const PackGeometry& g);

// The bytes of the image. The library reads back what it writes, the codeplug
// and each element, before its write returns. ImageError when it refuses the
// codeplug or an element (no room: with the bytes needed and free, and
// --blocks suggested), UsageError for an element of type 0 whose id the
// codeplug's units take. `label` names the source.
std::vector<std::uint8_t> BuildPackedImage(const PackGeometry& g, const Kestrom::CodeplugBlockList& blocks,
                            const std::vector<OtherElement>& elements, const std::string& label);

// What the writer takes to store the element again in its form.
Kestrom::ElementToWrite ElementToWriteOf(const OtherElement& element);

}  // namespace fdipack_cli
