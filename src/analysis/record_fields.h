// The fields of the on-flash records, labelled for the annotated dump, laid out
// from each format's own field table.
#pragma once

#include <algorithm>
#include <string>
#include <type_traits>
#include <vector>

#include "analysis/header_slots.h"
#include "analysis/hex_text.h"
#include "analysis/labelled_field.h"
#include "core/fdi_core.h"

namespace Kestrom::Analysis {

namespace detail {

// A format without the field has NoField in its place, and the constexpr test then drops the entry
// without touching an offset or type. The meaning is an argument, so it is built by the caller
// either way.
template <class Fld>
void AddField(std::vector<LabelledField>& fields, const char* name, std::string meaning) {
    if constexpr (!std::is_same_v<Fld, NoField>)
        fields.push_back({Fld::offset, sizeof(typename Fld::type), name, std::move(meaning)});
}

// Instantiated even for a field that AddField then drops, so the view's Get must accept NoField
// wherever a format uses it.
template <class View, class Fld>
std::uint64_t ValueOf(const View& view, ByteOrder order) {
    return view.template Get<Fld>(order);
}

// Sorts the fields by offset and names every byte no field covers "reserved".
inline std::vector<LabelledField> Completed(std::vector<LabelledField> fields, std::size_t recordSize) {
    // Callers add fields in the order of their code, not of the record; the gap search below needs
    // ascending offsets.
    std::sort(fields.begin(), fields.end(), [](const auto& a, const auto& b) { return a.offset < b.offset; });
    std::vector<LabelledField> all;
    // The first byte not yet covered. With fields at 0 (4 bytes wide) and 8 (2 bytes wide) in a
    // record of 16, bytes 4 to 7 and 10 to 15 become reserved entries.
    std::size_t at = 0;
    for (auto& f : fields) {
        if (f.offset > at) all.push_back({at, f.offset - at, "reserved", ""});
        at = f.offset + f.width;
        all.push_back(std::move(f));
    }
    if (at < recordSize) all.push_back({at, recordSize - at, "reserved", ""});
    return all;
}

}  // namespace detail

template <class T, class Byte>
std::vector<LabelledField> BlockInfoFields(const FDIBlockInfo<T, Byte>& info, ByteOrder order) {
    using F = typename T::BlockInfoFields;
    using V = FDIBlockInfo<T, Byte>;
    std::vector<LabelledField> fields;
    const char* named = DataBlockStateName(info, order);
    const auto state = named ? named : "no data-block state";
    const auto logical = detail::ValueOf<V, typename F::LogicalBlockNum>(info, order);
    detail::AddField<typename F::EraseCount>(fields, "EraseCount",
                                             HexText(detail::ValueOf<V, typename F::EraseCount>(info, order)));
    detail::AddField<typename F::PhysicalEraseCount>(
        fields, "PhysicalEraseCount",
        HexText(detail::ValueOf<V, typename F::PhysicalEraseCount>(info, order)));
    detail::AddField<typename F::Status>(
        fields, "Status", HexText(detail::ValueOf<V, typename F::Status>(info, order), 2) + " " + state);
    detail::AddField<typename F::LogicalBlockNum>(
        fields, "LogicalBlockNum", logical == T::kErasedLogicalBlockNum ? "erased (none)" : std::to_string(logical));
    detail::AddField<typename F::PhysicalCopy>(fields, "PhysicalCopy",
                                               std::to_string(detail::ValueOf<V, typename F::PhysicalCopy>(info, order)));
    detail::AddField<typename F::CurrentState>(
        fields, "CurrentState",
        HexText(detail::ValueOf<V, typename F::CurrentState>(info, order), 4) +
            (info.IsValid(order) ? " valid" : " not valid"));
    return detail::Completed(std::move(fields), V::kRecordSize);
}

// Takes the values already decoded into the slot, so no byte order is needed; the format supplies
// only the offsets and widths.
template <class T>
std::vector<LabelledField> UnitHeaderFields(const HeaderSlot& slot, std::int64_t granularity) {
    using F = typename T::UnitHeaderFields;
    std::vector<LabelledField> fields;
    detail::AddField<typename F::Id>(fields, "Id", HexText(slot.id, 4));
    detail::AddField<typename F::Table>(fields, "Table", std::to_string(slot.table));
    // A size of 3 with a granularity of 16 reads "3 units (48 bytes)".
    detail::AddField<typename F::Size>(
        fields, "Size",
        std::to_string(slot.size) + (slot.size == 1 ? " unit (" : " units (") +
            std::to_string(static_cast<std::int64_t>(slot.size) * granularity) +
            " bytes)");
    // The offset is in units, while the data position is an image offset in bytes. A position of
    // -1 prints as its 64-bit two's complement, wider than the usual eight digits.
    detail::AddField<typename F::Offset>(fields, "Offset",
                                         std::to_string(slot.offset) + (slot.offset == 1 ? " unit" : " units") +
                                             " (data at " + HexText(slot.dataPos) + ")");
    // Type and attribute share one field of the record, hence one entry for both.
    detail::AddField<typename F::TypeAttr>(
        fields, "Type/Attribute", "type " + std::to_string(slot.type) + ", attribute " + std::to_string(slot.attribute) + " " +
                                      slot.attributeName);
    detail::AddField<typename F::Pad>(fields, "Pad", "");
    // Two hex digits per byte: a status two bytes wide shows four digits.
    detail::AddField<typename F::Status>(
        fields, "Status",
        HexText(slot.rawStatus, static_cast<int>(2 * sizeof(typename F::Status::type))) + " " +
            SlotStatusName(slot.status));
    return detail::Completed(std::move(fields), FDIUnitHeader<T>::kRecordSize);
}

}  // namespace Kestrom::Analysis
