// Why a unit header's data fails the location checks, in the order they are
// made. The engine's look-up and every report of a damaged header use this
// one answer, so they cannot disagree.
#pragma once

#include <cstdint>

namespace Kestrom {

enum class LocationFault : std::uint8_t {
    None,
    HeaderOutsideImage,  // no whole header at that position
    OffsetZero,          // the data would start at the block header
    OffsetPastBlock,     // more granules than the block holds below its header list
    SizeZero,            // a unit without data
    DataOverHeaderList,  // the data starts above the header and the slot after it
    DataPastImageEnd,    // the data runs past the end of the image
};

}  // namespace Kestrom
