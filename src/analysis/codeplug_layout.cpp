#include "analysis/codeplug_layout.h"

#include <map>
#include <utility>

#include "analysis/visit_core.h"

namespace Kestrom::Analysis {

CodeplugLayout ReadCodeplugLayout(const std::vector<BlockSurvey>& blocks, const CodeplugMapParse& map) {
    auto sizes = UnitDataSizes(map);
    if (!sizes) return {};
    CodeplugLayout layout;
    layout.unitDataSizes = std::move(*sizes);

    // The flash block of every codeplug unit, from its valid header; the counts
    // mean something only when each unit has one and they follow in block order.
    const std::uint64_t n = layout.unitDataSizes.size();
    std::map<std::uint64_t, std::int64_t> blockOf;
    for (const auto& block : blocks)
        for (const auto& slot : block.headers.slots) {
            if (slot.status != SlotStatus::Valid || slot.type != 0 || slot.id == 0 || slot.id > n) continue;
            if (!blockOf.emplace(slot.id, slot.block).second) return layout;
        }
    if (blockOf.size() != n) return layout;
    std::vector<std::uint64_t> counts(blocks.size(), 0);
    std::int64_t previous = 0;
    for (const auto& [id, block] : blockOf) {
        if (block < previous) return layout;
        previous = block;
        ++counts[static_cast<std::size_t>(block)];
    }
    layout.unitsPerBlock = std::move(counts);
    return layout;
}

CodeplugLayout ReadCodeplugLayout(IFDI& image) {
    return VisitCore(image, [&](auto& core) { return ReadCodeplugLayout(SurveyBlocks(core), ParseImageCodeplugMap(core)); });
}

}  // namespace Kestrom::Analysis
