/*
 * Works out the data size of each codeplug unit and how many units lie in each flash block, which
 * unpack uses to infer the codeplug size. Visit picks the core type of the opened image, and
 * LayoutOf parses the map and then scans the header slots. A map that does not parse gives an
 * empty layout; unclear placement gives the sizes with no counts.
 */
#include "commands/codeplug_layout.h"

#include <map>

#include "analysis.h"
#include "codeplug/codeplug_fdi_pack.h"
#include "codeplug/codeplug_map.h"
#include "codeplug_format.h"

namespace fdipack_cli {

namespace {

template <class T>
CodeplugLayout LayoutOf(Kestrom::FDICore<T>& core) {
    using CP = CodeplugFormat<T>;
    CodeplugLayout layout;
    Kestrom::CodeplugFDIPack<CP> pack(core);
    Kestrom::CodeplugMapRecords<CP> records;
    Kestrom::CodeplugUnitSizes sizes;
    try {
        if (!Kestrom::ParseCodeplugImage<CP>(pack.GetCodeplugMapUnit(), records, sizes, core.FDIByteOrder())) return {};
    } catch (const std::exception&) {
        return {};
    }
    // Starts at 1, so the size of unit k lands at index k - 1.
    for (std::size_t k = 1; k < sizes.size(); ++k) layout.unitDataSizes.push_back(static_cast<std::uint64_t>(sizes[k]));

    // The flash block of every codeplug unit, from its valid header; the counts
    // mean something only when each unit has one and they follow in block order.
    const std::uint64_t n = layout.unitDataSizes.size();
    std::map<std::uint64_t, std::int64_t> blockOf;
    for (const auto& slot : AllHeaderSlots(core)) {
        if (slot.status != SlotStatus::Valid || slot.type != 0 || slot.id == 0 || slot.id > n) continue;
        // A second valid header for the same unit leaves its block undecided, so the counts stay
        // empty.
        if (!blockOf.emplace(slot.id, slot.block).second) return layout;
    }
    if (blockOf.size() != n) return layout;
    std::vector<std::uint64_t> counts(core.Blocks(), 0);
    std::int64_t previous = 0;
    // The map runs by ascending unit id. Units 1, 2, 3 in blocks 0, 0, 2 give the counts 2, 0, 1;
    // in blocks 0, 2, 1 they give none.
    for (const auto& [id, block] : blockOf) {
        if (block < previous) return layout;
        previous = block;
        ++counts[static_cast<std::size_t>(block)];
    }
    layout.unitsPerBlock = std::move(counts);
    return layout;
}

}  // namespace

CodeplugLayout ReadCodeplugLayout(const OpenedImage& image) {
    return image.Visit([](auto& core) { return LayoutOf(core); });
}

}  // namespace fdipack_cli
