// The element directory of one image: every element of every type, the way the
// look-up sees it, built from one chain index per type.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <fdipack/elements.h>

#include "core/element_fault.h"
#include "core/fdi_core.h"

namespace Kestrom::Analysis {

// Element types are 4 bits wide.
inline constexpr int kElementTypes = 16;

template <class T>
class ElementDirectory {
public:
    using Core = FDICore<T>;
    using UnitHeader = typename Core::UnitHeader;

    explicit ElementDirectory(Core& core) : m_core(core) {}

    std::vector<ElementEntry> List() {
        std::vector<ElementEntry> entries;
        for (int type = 0; type < kElementTypes; ++type) {
            const auto index = m_core.Walk().IndexElements(type);
            for (const auto id : index.Ids()) entries.push_back(Entry(static_cast<int>(id), type, index));
        }
        return entries;
    }

    // One element, from the chain index of its type.
    ElementEntry Entry(int id, int type, const ElementIndex& index) {
        ElementEntry entry;
        entry.type = static_cast<std::uint32_t>(type);
        entry.id = static_cast<std::uint32_t>(id);
        const auto& flash = m_core.Flash();
        for (const int p : index.PositionsOf(id)) {
            const auto header = flash.UnitHeaderAt(p);
            const auto role = RoleOf(header->GetAttribute());
            if (!role) continue;
            if (entry.units.empty()) entry.form = FormOf(header->GetAttribute());
            entry.units.push_back({.role = *role,
                                   .flashBlock = static_cast<std::uint64_t>(flash.BlockIndexOf(p)),
                                   .headerPosition = static_cast<std::uint64_t>(p),
                                   .dataPosition = static_cast<std::uint64_t>(m_core.Walk().DataLocationOf(p, *header)),
                                   .sizeBytes = static_cast<std::uint64_t>(flash.UnitBytes(header->GetDataSize()))});
        }

        const auto lookedUp = m_core.Lookup().LookUp(id, type, &index);
        if (!lookedUp.Found()) {
            entry.fault = lookedUp.fault;
            entry.fault->message = DescribeElementFault(lookedUp.fault);
            return entry;
        }
        entry.sizeBytes = static_cast<std::uint64_t>(lookedUp.size);
        const auto top = flash.UnitHeaderAt(lookedUp.top);
        entry.form = FormOf(top->GetAttribute());
        if (entry.form == ElementForm::MultiInstance) DescribeRecord(entry, lookedUp.top, *top);
        if (entry.form == ElementForm::Fragmented) {
            for (const auto& table : m_core.Reader().FragmentsOf(lookedUp.top)) {
                auto& sizes = entry.fragmentSizeBytes.emplace_back();
                for (const int fragment : table)
                    sizes.push_back(static_cast<std::uint64_t>(flash.UnitBytes(flash.UnitHeaderAt(fragment)->GetDataSize())));
            }
        }
        return entry;
    }

private:
    static std::optional<ElementUnit::Role> RoleOf(std::uint64_t attribute) {
        if (attribute == UnitHeader::AttrSingleInstance() || attribute == UnitHeader::AttrMultiInstance())
            return ElementUnit::Role::Data;
        if (attribute == UnitHeader::AttrGroupTable()) return ElementUnit::Role::GroupTable;
        if (attribute == UnitHeader::AttrSequenceTable()) return ElementUnit::Role::SequenceTable;
        if (attribute == UnitHeader::AttrDataFragment()) return ElementUnit::Role::Fragment;
        return std::nullopt;  // an attribute that means nothing to the element
    }

    static ElementForm FormOf(std::uint64_t attribute) {
        if (attribute == UnitHeader::AttrSingleInstance()) return ElementForm::SingleInstance;
        if (attribute == UnitHeader::AttrMultiInstance()) return ElementForm::MultiInstance;
        return ElementForm::Fragmented;
    }

    // A multi-instance record's layout, as the look-up accepted it.
    void DescribeRecord(ElementEntry& entry, int top, const UnitHeader& header) {
        const auto& flash = m_core.Flash();
        const int record = m_core.Walk().DataLocationOf(top, header);
        entry.instanceSizeBytes = flash.Read16At(record).value_or(0);
        entry.instanceCount = flash.Read16At(std::int64_t{record} + 2).value_or(0);
        entry.recordSizeBytes = static_cast<std::uint64_t>(flash.UnitBytes(header.GetDataSize()));
        for (std::uint64_t i = 0; i < entry.instanceCount; ++i)
            if (flash.MultiInstanceIsValid(record, static_cast<std::int64_t>(i))) entry.currentInstance = i;
    }

    Core& m_core;
};

}  // namespace Kestrom::Analysis
