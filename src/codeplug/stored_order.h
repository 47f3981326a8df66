// The order in which the write-in stores a codeplug's blocks, and the units it
// cuts them into, for an image format version known only when the program runs.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include <fdipack/fdi.h>

#include "codeplug/unit_cutting.h"
#include "format/cp_traits.h"

namespace Kestrom {

inline std::vector<std::size_t> StoredBlockOrder(FDIVersion version, std::span<const CodeplugBlock> cpBlocks) {
    return version == FDIVersion::V2x ? StoredBlockOrder<CP_FORMAT_TYPE_V2>(cpBlocks)
                                      : StoredBlockOrder<CP_FORMAT_TYPE_V5>(cpBlocks);
}

// The data sizes of the codeplug units the write-in cuts the blocks into, in
// the order it stores them.
inline std::vector<std::uint64_t> StoredUnitDataSizes(FDIVersion version, std::span<const CodeplugBlock> cpBlocks) {
    const auto sizes = [&](auto traits) {
        using T = decltype(traits);
        std::vector<std::uint64_t> units;
        for (const std::size_t i : StoredBlockOrder<T>(cpBlocks))
            ForEachCodeplugPiece<T>(cpBlocks[i].second, [&](std::span<const std::uint8_t> piece) { units.push_back(piece.size()); });
        return units;
    };
    return version == FDIVersion::V2x ? sizes(CP_FORMAT_TYPE_V2{}) : sizes(CP_FORMAT_TYPE_V5{});
}

}  // namespace Kestrom
