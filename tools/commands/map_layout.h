// What the map of an image shows of each block: where its header list, its
// free gap, its units' data and its block header lie, and the free-space line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "analysis/block_survey.h"

namespace fdipack_cli {

enum class RegionKind { Headers, Free, Data, VoidData, BlockHeader };

struct MapRegion {
    RegionKind kind;
    std::int64_t begin;  // offsets within the block
    std::int64_t end;
    std::uint64_t id = 0;  // the element, for unit data
};

struct BlockMap {
    std::int64_t index = 0;
    std::int64_t size = 0;
    std::string logical;  // "-" when erased
    std::string state;
    bool inUse = false;
    double freePercent = 100.0;
    bool belowLine = false;
    // Drawn bottom to top, later regions over earlier ones.
    std::vector<MapRegion> regions;
    // The lowest point the data may reach for the block to keep its free-space
    // share: the end of the header list plus that share of the block.
    std::int64_t freeSpaceLine = 0;
};

std::vector<BlockMap> LayOutBlocks(const std::vector<Kestrom::Analysis::BlockSurvey>& blocks);

}  // namespace fdipack_cli
