// Two blocks of one id that the write-in stores next to each other share one
// map record and read back as one block, both byte vectors one after the
// other: a write would give back fewer blocks than it was given. Such a list
// is refused before anything is written, by the library's write-in and by the
// tool's pack alike.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include <fdipack/fdi.h>
#include <fdipack/fdi_errors.h>

#include "codeplug/readback_check.h"
#include "codeplug/unit_cutting.h"
#include "format/cp_traits.h"

namespace Kestrom {

// Two blocks, as indexes into the caller's list, the first stored right
// before the second.
struct AdjacentBlocks {
    std::size_t first;
    std::size_t second;
};

// The first two blocks of one id the write-in would store next to each other.
template <class T, CodeplugBlocks Blocks>
std::optional<AdjacentBlocks> FindAdjacentBlocksOfOneId(const Blocks& cpBlocks) {
    const auto order = StoredBlockOrder<T>(cpBlocks);
    for (std::size_t i = 1; i < order.size(); ++i)
        if (cpBlocks[order[i - 1]].first == cpBlocks[order[i]].first) return AdjacentBlocks{order[i - 1], order[i]};
    return std::nullopt;
}

inline std::optional<AdjacentBlocks> FindAdjacentBlocksOfOneId(FDIVersion version,
                                                              std::span<const CodeplugBlock> cpBlocks) {
    return version == FDIVersion::V2x ? FindAdjacentBlocksOfOneId<CP_FORMAT_TYPE_V2>(cpBlocks)
                                      : FindAdjacentBlocksOfOneId<CP_FORMAT_TYPE_V5>(cpBlocks);
}

// Why the pair is refused, each block as `nameOf(index)` names it.
template <CodeplugBlocks Blocks, class NameOf>
std::string DescribeAdjacentBlocks(const AdjacentBlocks& pair, const Blocks& cpBlocks, NameOf&& nameOf) {
    const auto bytes = cpBlocks[pair.first].second.size() + cpBlocks[pair.second].second.size();
    return nameOf(pair.first) + " and " + nameOf(pair.second) +
           " have one id and would be stored next to each other, where they share one map record and read back as "
           "one block of " + std::to_string(bytes) +
           " bytes; a block of another id must be stored between them (the blocks that fit one codeplug unit are "
           "stored first, then the others, each in the order given)";
}

// Raises CodeplugFailure for the first such pair, naming both blocks by their
// place in the list (from 1), their id and their size.
template <class T, CodeplugBlocks Blocks>
void RequireNoAdjacentBlocksOfOneId(const Blocks& cpBlocks) {
    const auto pair = FindAdjacentBlocksOfOneId<T>(cpBlocks);
    if (!pair) return;
    const auto nameOf = [&](std::size_t i) {
        return "block " + std::to_string(i + 1) + " (" + DescribeBlockId(cpBlocks[i].first) + ", " +
               std::to_string(cpBlocks[i].second.size()) + " bytes)";
    };
    throw FDIException(FDIErrorCodes::CodeplugFailure, "cpBlocks: " + DescribeAdjacentBlocks(*pair, cpBlocks, nameOf));
}

}  // namespace Kestrom
