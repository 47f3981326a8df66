#include "analysis/codeplug_layout.h"

#include <map>

#include "analysis/codeplug_map_unit.h"
#include "analysis/header_slots.h"
#include "analysis/visit_core.h"
#include "codeplug/codeplug_map.h"

namespace Kestrom::Analysis {

namespace {

template <class T>
CodeplugLayout LayoutOf(FDICore<T>& core) {
    using CP = CodeplugFormat<T>;
    CodeplugLayout layout;
    const auto parsed = ParseCodeplugMapUnit<CP>(CodeplugMapUnit(core), core.FDIByteOrder());
    if (!parsed.Parsed()) return {};
    const auto& sizes = parsed.sizes;
    for (std::size_t k = 1; k < sizes.size(); ++k) layout.unitDataSizes.push_back(static_cast<std::uint64_t>(sizes[k]));

    // The flash block of every codeplug unit, from its valid header; the counts
    // mean something only when each unit has one and they follow in block order.
    const std::uint64_t n = layout.unitDataSizes.size();
    std::map<std::uint64_t, std::int64_t> blockOf;
    for (const auto& slot : AllHeaderSlots(core)) {
        if (slot.status != SlotStatus::Valid || slot.type != 0 || slot.id == 0 || slot.id > n) continue;
        if (!blockOf.emplace(slot.id, slot.block).second) return layout;
    }
    if (blockOf.size() != n) return layout;
    std::vector<std::uint64_t> counts(core.Blocks(), 0);
    std::int64_t previous = 0;
    for (const auto& [id, block] : blockOf) {
        if (block < previous) return layout;
        previous = block;
        ++counts[static_cast<std::size_t>(block)];
    }
    layout.unitsPerBlock = std::move(counts);
    return layout;
}

}  // namespace

CodeplugLayout ReadCodeplugLayout(IFDI& image) {
    return VisitCore(image, [](auto& core) { return LayoutOf(core); });
}

}  // namespace Kestrom::Analysis
