// The evidence a salvage works from: the type-0 unit headers, and each
// codeplug unit as read and examined on its own (its fixed header, its data
// size, its checksum), before any block is assembled.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "codeplug/codeplug_types.h"
#include "codeplug/unit_checksum.h"
#include "core/fdi_core.h"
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

// What the map says a codeplug unit should be.
struct ExpectedUnit {
    std::uint16_t blockId = 0;
    std::uint64_t index = 0;  // from 1
    std::uint64_t count = 0;
    std::optional<std::uint64_t> listedSize;  // from the map's size list
};

// One codeplug unit examined on its own.
struct ExaminedUnit {
    bool sound = false;  // its fixed header valid and its checksum matching its data
    std::string problem;  // why not
    std::uint16_t blockId = 0;
    std::uint64_t index = 0;
    std::uint64_t count = 0;
    std::span<const std::uint8_t> element;  // all its bytes
    std::span<const std::uint8_t> data;     // its data bytes, behind its fixed header
    std::vector<std::string> notes;

    // Why it is not the unit `expected` describes; empty when it is.
    std::string Mismatch(const ExpectedUnit& expected) const {
        if (blockId == expected.blockId && index == expected.index && count == expected.count) return {};
        return "its fixed unit header names unit " + std::to_string(index) + " of " + std::to_string(count) +
               " of block " + HexText(blockId, 4) + ", the map unit " + std::to_string(expected.index) + " of " +
               std::to_string(expected.count) + " of block " + HexText(expected.blockId, 4);
    }
};

// Examines the bytes of codeplug unit k. The data size is the fixed header's,
// checked by the checksum; where the map lists another, the one the checksum
// confirms is taken, and a unit both confirm is of unknown length.
template <class CP>
ExaminedUnit ExamineCodeplugUnit(std::span<const std::uint8_t> element, std::optional<std::uint64_t> listedSize,
                                 ByteOrder order) {
    constexpr auto H = static_cast<std::int64_t>(kFixedHeaderSize<CP>);
    ExaminedUnit unit;
    unit.element = element;
    const auto headerBytes = BytesAt(element, 0, H);
    if (!headerBytes) {
        unit.problem = "it holds " + std::to_string(element.size()) + " bytes, fewer than a fixed unit header's " +
                       std::to_string(H);
        return unit;
    }
    std::array<std::uint8_t, kFixedHeaderSize<CP>> copy;
    std::copy(headerBytes->begin(), headerBytes->end(), copy.begin());
    const CPFixedUnitHeader<CP> header{std::span(copy)};
    unit.blockId = header.GetID(order);
    unit.index = header.GetIndexOfUnit(order);
    unit.count = header.GetNumOfUnits(order);
    if (!header.IsFixUnitHeaderValid(order)) {
        unit.problem = "the block id bytes of its fixed unit header, " + HexText(unit.blockId, 4) + ", are not letters";
        return unit;
    }
    const std::uint64_t stored = header.GetChecksum(order);
    const std::uint64_t ownSize = header.GetUnitDataSize(order);
    const auto confirmed = [&](std::uint64_t size) -> std::optional<std::span<const std::uint8_t>> {
        const auto data = BytesAt(element, H, static_cast<std::int64_t>(size));
        if (data && CalcUnitDataCheckSum(*data) == stored) return data;
        return std::nullopt;
    };
    const auto own = confirmed(ownSize);
    const auto listed = listedSize && *listedSize != ownSize ? confirmed(*listedSize) : std::nullopt;
    if (own && listed) {
        unit.problem = "its length is uncertain: the map lists " + std::to_string(*listedSize) +
                       " data bytes, its fixed unit header " + std::to_string(ownSize) + ", and its checksum matches both";
        return unit;
    }
    if (own || listed) {
        unit.sound = true;
        unit.data = own ? *own : *listed;
        if (listedSize && *listedSize != ownSize)
            unit.notes.push_back("the map lists " + std::to_string(*listedSize) + " data bytes, its fixed unit header " +
                                 std::to_string(ownSize) + "; its checksum confirms " + std::to_string(unit.data.size()));
        return unit;
    }
    const auto data = BytesAt(element, H, static_cast<std::int64_t>(ownSize));
    if (!data)
        unit.problem = "it is shorter than its fixed unit header says: " + std::to_string(ownSize) +
                       " data bytes, but it holds " + std::to_string(element.size() - static_cast<std::size_t>(H));
    else
        unit.problem = "its checksum differs: stored " + HexText(stored, 4) + ", its data gives " +
                       HexText(CalcUnitDataCheckSum(*data), 4);
    return unit;
}

}  // namespace Kestrom::Analysis
