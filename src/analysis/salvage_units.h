// The evidence a salvage works from: the type-0 unit headers, and where a
// unit's data lies past its look-up; each unit is examined on its own
// (codeplug_unit_examiner.h) before any block is assembled.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "codeplug/codeplug_types.h"
#include "codeplug/readback_check.h"
#include "codeplug/unit_checksum.h"
#include "core/fdi_core.h"
#include "analysis/codeplug_unit_examiner.h"
#include "analysis/header_slots.h"
#include "analysis/hex_text.h"

namespace Kestrom::Analysis {

// Every valid type-0 unit header that passes the location checks, by unit id,
// in walk order: where a unit may be read past its look-up.
inline std::map<std::uint64_t, std::vector<int>> TypeZeroHeaders(const std::vector<HeaderSlot>& slots) {
    std::map<std::uint64_t, std::vector<int>> byId;
    for (const auto& slot : slots)
        if (slot.status == SlotStatus::Valid && slot.type == 0 && slot.passesLocationChecks)
            byId[slot.id].push_back(static_cast<int>(slot.pos));
    return byId;
}

// The data of the single-instance unit whose header is at `p`, as the look-up
// would give it; nothing for a unit of another form.
template <class Core>
std::optional<std::span<const std::uint8_t>> SingleInstanceDataAt(const Core& core, int p) {
    const ByteOrder order = core.FDIByteOrder();
    const auto header = core.Flash().UnitHeaderAt(p);
    if (!header || header->GetAttribute(order) != Core::UnitHeader::AttrSingleInstance()) return std::nullopt;
    const auto bytes = static_cast<std::int64_t>(header->GetSize(order)) * core.UnitGranularity();
    return BytesAt(core.Flash().Bytes(), core.CalculateLocation(p), bytes);
}

}  // namespace Kestrom::Analysis
