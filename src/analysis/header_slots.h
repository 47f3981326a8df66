// The unit directory as the analysis shows it: every header slot of a block's
// own list (HeaderList::OfBlock), from the block's first byte up to its first
// empty slot, whatever the slot's status. (The engine's own walk yields only
// valid headers, and its lists run on past their blocks.)
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/fdi_core.h"
#include "core/header_list.h"

namespace Kestrom::Analysis {

enum class SlotStatus { Valid, Invalid, NotUsed, Unknown };

struct HeaderSlot {
    std::int64_t block = 0;
    std::int64_t slot = 0;  // index within the block's header list
    std::int64_t pos = 0;   // image offset of the header
    std::uint64_t id = 0;
    std::uint64_t type = 0;
    std::uint64_t attribute = 0;
    std::uint64_t rawStatus = 0;
    std::uint64_t offset = 0;
    std::uint64_t size = 0;  // granularity units
    std::uint64_t table = 0;
    SlotStatus status = SlotStatus::Unknown;
    std::string attributeName;
    std::int64_t dataPos = -1;  // image offset of the unit's data
    std::int64_t dataBytes = 0;
    LocationFault locationFault = LocationFault::None;  // the first location check it fails
    bool passesLocationChecks = false;
};

struct BlockSlots {
    std::vector<HeaderSlot> slots;
    // False when the header list runs up to the block's BLOCK_INFO without an empty slot.
    bool terminated = false;
    std::int64_t listEnd = 0;  // image offset just past the last non-empty slot
};

std::string SlotStatusName(SlotStatus status);

template <class T>
std::string AttributeName(std::uint64_t attribute) {
    switch (attribute) {
        case T::UNIT_ATTR_SINGLE_INSTANCE: return "single-instance";
        case T::UNIT_ATTR_MULTI_INSTANCE: return "multi-instance";
        case T::UNIT_ATTR_GROUP_TABLE: return "group-table";
        case T::UNIT_ATTR_SEQUENCE_TABLE: return "sequence-table";
        case T::UNIT_ATTR_DATA_FRAGMENT: return "data-fragment";
        default: return "unknown(" + std::to_string(attribute) + ")";
    }
}

template <class T>
bool IsKnownAttribute(std::uint64_t attribute) {
    return !AttributeName<T>(attribute).starts_with("unknown");
}

template <class T>
bool IsTopLevel(const HeaderSlot& slot) {
    return FDIUnitHeader<T>::IsTopLevelAttribute(slot.attribute);
}

// The data-block state of a block header ("write", "updating", "erasing",
// "recover"), or nothing when it is in none of them.
template <class T, class Byte>
const char* DataBlockStateName(const FDIBlockInfo<T, Byte>& info, ByteOrder order) {
    return info.IsWrite(order)      ? "write"
           : info.IsUpdating(order) ? "updating"
           : info.IsErasing(order)  ? "erasing"
           : info.IsRecover(order)  ? "recover"
                                    : nullptr;
}

template <class T>
BlockSlots SlotsOfBlock(const FDICore<T>& core, std::int64_t block) {
    const auto order = core.FDIByteOrder();
    BlockSlots result;
    auto list = HeaderList<T>::OfBlock(core.Flash(), block);
    std::int64_t slot = 0;
    for (const auto& [pos, header] : list) {
        HeaderSlot s;
        s.block = block;
        s.slot = slot++;
        s.pos = pos;
        s.id = header.GetId(order);
        s.type = header.GetType(order);
        s.attribute = header.GetAttribute(order);
        s.attributeName = AttributeName<T>(s.attribute);
        s.rawStatus = header.GetStatus(order);
        s.offset = header.GetOffset(order);
        s.size = header.GetSize(order);
        s.table = header.GetTable(order);
        s.status = header.IsValid(order)     ? SlotStatus::Valid
                   : header.IsInvalid(order) ? SlotStatus::Invalid
                   : header.IsNotUsed(order) ? SlotStatus::NotUsed
                                             : SlotStatus::Unknown;
        s.dataPos = core.CalculateLocation(static_cast<int>(pos));
        s.dataBytes = static_cast<std::int64_t>(s.size) * core.UnitGranularity();
        s.locationFault = core.Walk().LocationCheck(static_cast<int>(pos));
        s.passesLocationChecks = s.locationFault == LocationFault::None;
        result.slots.push_back(std::move(s));
    }
    const auto end = list.End();
    result.terminated = end.emptySlot;
    result.listEnd = end.pos;
    return result;
}

// Calls onSlot(slot) for every header slot of every block in use, in walk
// order, holding one block's slots at a time.
template <class T, class OnSlot>
void ForEachHeaderSlot(const FDICore<T>& core, OnSlot&& onSlot) {
    for (std::int64_t b = 0; b < static_cast<std::int64_t>(core.Blocks()); ++b) {
        if (!core.Flash().IsBlockInUse(b)) continue;
        for (auto& slot : SlotsOfBlock(core, b).slots) onSlot(std::move(slot));
    }
}

// Every header slot of every block in use, in walk order.
template <class T>
std::vector<HeaderSlot> AllHeaderSlots(const FDICore<T>& core) {
    std::vector<HeaderSlot> all;
    ForEachHeaderSlot(core, [&](HeaderSlot&& slot) { all.push_back(std::move(slot)); });
    return all;
}

}  // namespace Kestrom::Analysis
