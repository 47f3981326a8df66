// The order in which the write-in stores a codeplug's blocks, for an image
// format version known only when the program runs.
#pragma once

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

}  // namespace Kestrom
