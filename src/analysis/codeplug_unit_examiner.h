// One codeplug unit examined on its own: what its fixed unit header says, and
// whether its checksum confirms its data. verify words each fact as a finding,
// salvage decides from them whether the unit can stand, and the dump shows the
// checksum against the one the data gives; each reads the facts from here.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "analysis/block_ids.h"
#include "analysis/header_slots.h"
#include "analysis/hex_text.h"
#include "codeplug/codeplug_types.h"
#include "codeplug/readback_check.h"
#include "codeplug/unit_checksum.h"
#include "format/cp_views.h"
#include "format/record_view.h"

namespace Kestrom::Analysis {

// The checksum of the first `size` bytes of `data`; nothing when it holds fewer.
inline std::optional<std::uint16_t> DataChecksum(std::span<const std::uint8_t> data, std::uint64_t size) {
    const auto bytes = BytesAt(data, 0, static_cast<std::int64_t>(size));
    if (!bytes) return std::nullopt;
    return CalcUnitDataCheckSum(*bytes);
}

// A header whose data starts with a fixed unit header: a valid single-instance
// unit of type 0 other than the map (element 0).
template <class T>
bool HoldsCodeplugUnit(const HeaderSlot& slot) {
    return slot.status == SlotStatus::Valid && slot.type == 0 && slot.id != 0 &&
           slot.attribute == T::UNIT_ATTR_SINGLE_INSTANCE;
}

// What the map says a codeplug unit should be.
struct ExpectedUnit {
    std::uint16_t blockId = 0;
    std::uint64_t index = 0;  // from 1
    std::uint64_t count = 0;
    std::optional<std::uint64_t> listedSize;  // from the map's size list
};

struct ExaminedUnit {
    // The fixed unit header as it reads; the fields mean something only when
    // the unit holds a whole one.
    bool wholeHeader = false;
    bool idIsLetters = false;
    std::uint16_t blockId = 0;
    std::uint64_t index = 0;
    std::uint64_t count = 0;
    std::uint64_t ownSize = 0;  // UnitDataSize
    std::uint16_t storedChecksum = 0;
    // The checksum of the data at the size the map lists (at UnitDataSize
    // where the map lists none); nothing when the unit holds fewer bytes.
    std::optional<std::uint16_t> listedChecksum;

    // The verdict: its fixed header valid and its checksum matching its data.
    bool sound = false;
    std::string problem;  // why not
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

    // The fields of its fixed unit header that disagree with the map's
    // `expected`, each with both values; empty when none does.
    std::string Disagreement(const ExpectedUnit& expected) const {
        std::string fields;
        const auto add = [&](const char* field, const std::string& own, const std::string& map) {
            fields += (fields.empty() ? "" : ", ") + std::string(field) + " " + own + " where the map has " + map;
        };
        if (blockId != expected.blockId) add("ID", DescribeBlockId(blockId), DescribeBlockId(expected.blockId));
        if (index != expected.index) add("IndexOfUnit", std::to_string(index), std::to_string(expected.index));
        if (count != expected.count) add("NumOfUnits", std::to_string(count), std::to_string(expected.count));
        return fields.empty() ? fields : "its fixed unit header disagrees with the map: " + fields;
    }
};

// Examines the bytes of a codeplug unit, its fixed header first. The data size
// is the fixed header's, checked by the checksum; where the map lists another,
// the one the checksum confirms is taken, and a unit both confirm is of
// unknown length.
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
    const auto data = element.subspan(static_cast<std::size_t>(H));
    unit.wholeHeader = true;
    unit.idIsLetters = header.IsFixUnitHeaderValid(order);
    unit.blockId = header.GetID(order);
    unit.index = header.GetIndexOfUnit(order);
    unit.count = header.GetNumOfUnits(order);
    unit.ownSize = header.GetUnitDataSize(order);
    unit.storedChecksum = static_cast<std::uint16_t>(header.GetChecksum(order));
    const auto ownChecksum = DataChecksum(data, unit.ownSize);
    unit.listedChecksum = !listedSize || *listedSize == unit.ownSize ? ownChecksum : DataChecksum(data, *listedSize);
    if (!unit.idIsLetters) {
        unit.problem = "the block id bytes of its fixed unit header, " + HexText(unit.blockId, 4) + ", are not letters";
        return unit;
    }
    const bool own = ownChecksum == unit.storedChecksum;
    const bool listed = listedSize && *listedSize != unit.ownSize && unit.listedChecksum == unit.storedChecksum;
    if (own && listed) {
        unit.problem = "its length is uncertain: the map lists " + std::to_string(*listedSize) +
                       " data bytes, its fixed unit header " + std::to_string(unit.ownSize) +
                       ", and its checksum matches both";
        return unit;
    }
    if (own || listed) {
        unit.sound = true;
        unit.data = data.first(static_cast<std::size_t>(own ? unit.ownSize : *listedSize));
        if (listedSize && *listedSize != unit.ownSize)
            unit.notes.push_back("the map lists " + std::to_string(*listedSize) + " data bytes, its fixed unit header " +
                                 std::to_string(unit.ownSize) + "; its checksum confirms " + std::to_string(unit.data.size()));
        return unit;
    }
    if (!ownChecksum)
        unit.problem = "it is shorter than its fixed unit header says: " + std::to_string(unit.ownSize) +
                       " data bytes, but it holds " + std::to_string(data.size());
    else
        unit.problem = "its checksum differs: stored " + HexText(unit.storedChecksum, 4) + ", its data gives " +
                       HexText(*ownChecksum, 4);
    return unit;
}

}  // namespace Kestrom::Analysis
