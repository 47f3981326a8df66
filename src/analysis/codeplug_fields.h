// The fields of a fixed unit header, labelled for the annotated dump.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "analysis/block_ids.h"
#include "analysis/codeplug_unit_examiner.h"
#include "analysis/hex_text.h"
#include "analysis/record_fields.h"
#include "format/cp_views.h"

namespace Kestrom::Analysis {

// `data` is what follows the header in its unit, so that the checksum can be
// shown against the one the data gives.
template <class CP>
std::vector<LabelledField> FixedUnitHeaderFields(const CPFixedUnitHeader<CP>& header,
                                                 std::span<const std::uint8_t> data, ByteOrder order) {
    using F = typename CP::FixedUnitHeaderFields;
    std::vector<LabelledField> fields;
    const std::uint16_t id = header.GetID(order);
    fields.push_back({0, 2, "ID", "block " + BlockIdText(id) + (header.IsFixUnitHeaderValid(order) ? "" : ", not letters")});
    const auto size = header.GetUnitDataSize(order);
    detail::AddField<typename F::UnitDataSize>(fields, "UnitDataSize", std::to_string(size) + " bytes");
    detail::AddField<typename F::NumOfUnits>(fields, "NumOfUnits", std::to_string(header.GetNumOfUnits(order)));
    detail::AddField<typename F::IndexOfUnit>(fields, "IndexOfUnit", std::to_string(header.GetIndexOfUnit(order)));
    const auto stored = header.GetChecksum(order);
    std::string meaning = HexText(stored, 4);
    if (const auto computed = DataChecksum(data, size))
        meaning += *computed == stored ? " (matches the data)" : " (the data gives " + HexText(*computed, 4) + ")";
    detail::AddField<typename F::Checksum>(fields, "Checksum", meaning);
    return detail::Completed(std::move(fields), CPFixedUnitHeader<CP>::kRecordSize);
}

}  // namespace Kestrom::Analysis
