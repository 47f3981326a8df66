#include "commands/map_layout.h"

#include <algorithm>

namespace fdipack_cli {

using Kestrom::Analysis::BlockSurvey;
using Kestrom::Analysis::SlotStatus;
using Kestrom::Analysis::kFreeSpaceLinePercent;

std::vector<BlockMap> LayOutBlocks(const std::vector<BlockSurvey>& blocks) {
    std::vector<BlockMap> maps;
    for (const auto& b : blocks) {
        BlockMap m;
        m.index = b.index;
        m.size = b.size;
        m.logical = b.logicalNumber ? std::to_string(*b.logicalNumber) : "-";
        m.state = b.state;
        m.inUse = b.inUse;
        m.freePercent = b.freePercent;
        m.belowLine = b.belowFreeSpaceLine;
        const std::int64_t infoStart = b.infoStart - b.start;
        const std::int64_t listEnd = b.headers.listEnd - b.start;
        m.regions.push_back({RegionKind::Free, 0, infoStart});
        if (b.inUse) {
            if (listEnd > 0) m.regions.push_back({RegionKind::Headers, 0, listEnd});
            for (const auto& slot : b.headers.slots) {
                if (slot.status == SlotStatus::Unknown || slot.dataPos < 0) continue;
                const std::int64_t begin = std::clamp<std::int64_t>(slot.dataPos - b.start, listEnd, infoStart);
                const std::int64_t end = std::clamp<std::int64_t>(begin + slot.dataBytes, listEnd, infoStart);
                if (end <= begin) continue;
                m.regions.push_back(
                    {slot.status == SlotStatus::Valid ? RegionKind::Data : RegionKind::VoidData, begin, end, slot.id});
            }
        }
        m.regions.push_back({RegionKind::BlockHeader, infoStart, b.size});
        m.freeSpaceLine = b.freeSpaceLine - b.start;
        maps.push_back(std::move(m));
    }
    return maps;
}

}  // namespace fdipack_cli
