// The geometries an image can have and still be opened from its bytes alone:
// the block sizes and granularities that opening detects, the image size it
// addresses, and the block count at which logical block numbers repeat.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include <fdipack/fdi.h>

#include "format/fdi_traits.h"

namespace Kestrom {

// Tried in this order when an image is opened.
inline constexpr std::array<std::uint64_t, 2> kDetectableBlockSizes{65536, 131072};
inline constexpr std::array<std::uint64_t, 2> kDetectableGranularities{32, 128};
// Positions are signed 32-bit: images are smaller than this.
inline constexpr std::uint64_t kMaxImageBytes = 0x80000000ull;
// A codeplug needs a block for its units and the free block after them.
inline constexpr std::uint64_t kMinCodeplugBlocks = 2;

// Why no image of `length` bytes opens, whatever it holds: it is not a whole
// number of blocks of any detectable size (each a multiple of the first).
inline std::optional<std::string> ImageLengthRefusal(std::uint64_t length) {
    if (length % kDetectableBlockSizes[0] == 0) return std::nullopt;
    return "the image is " + std::to_string(length) + " bytes, not a multiple of " +
           std::to_string(kDetectableBlockSizes[0]) + " or " + std::to_string(kDetectableBlockSizes[1]);
}

constexpr bool IsDetectableBlockSize(std::uint64_t blockSize) {
    return std::find(kDetectableBlockSizes.begin(), kDetectableBlockSizes.end(), blockSize) !=
           kDetectableBlockSizes.end();
}

constexpr bool IsDetectableGranularity(std::uint64_t granularity) {
    return std::find(kDetectableGranularities.begin(), kDetectableGranularities.end(), granularity) !=
           kDetectableGranularities.end();
}

// Logical block numbers are distinct up to this many blocks: beyond it the
// erased value is read as a number and numbers repeat.
template <class T>
constexpr std::uint64_t MaxDistinctLogicalBlocks() {
    return T::kErasedLogicalBlockNum + 1;
}

constexpr std::uint64_t MaxDistinctLogicalBlocks(FDIVersion version) {
    return version == FDIVersion::V2x ? MaxDistinctLogicalBlocks<FDI_TYPE_V2>()
                                      : MaxDistinctLogicalBlocks<FDI_TYPE_V5>();
}

}  // namespace Kestrom
