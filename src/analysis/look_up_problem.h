// Why the look-up of an element fails, told from the unit headers as far as
// they show it, for verify's findings and the salvage's reasons.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "analysis/header_slots.h"
#include "analysis/hex_text.h"

namespace Kestrom::Analysis {

// Collects the valid headers in slot order, then tests the causes from the widest to the
// narrowest; the first that applies is the answer, so the order of the tests matters.
template <class T>
std::string LookUpProblem(const std::vector<HeaderSlot>& slots, std::uint64_t id, std::uint64_t type) {
    const HeaderSlot* firstOfType = nullptr;
    std::vector<const HeaderSlot*> own;
    std::vector<const HeaderSlot*> topLevel;
    for (const auto& slot : slots) {
        if (slot.status != SlotStatus::Valid || slot.type != type) continue;
        if (!firstOfType) firstOfType = &slot;
        if (slot.id != id) continue;
        own.push_back(&slot);
        if (IsTopLevel<T>(slot)) topLevel.push_back(&slot);
    }
    const auto at = [](const HeaderSlot* slot) { return HexText(static_cast<std::uint64_t>(slot->pos)); };
    // This header may belong to another element: when id 5 is sought and the type's first valid
    // header is that of id 2, a fault in the latter is reported.
    if (firstOfType && !firstOfType->passesLocationChecks)
        return "the first valid unit header of type " + std::to_string(type) + " (at " + at(firstOfType) +
               ") fails the location checks, and the search for any element of the type stops there";
    if (own.empty()) return "no valid unit header has its id and type";
    for (const auto* slot : own)
        if (!slot->passesLocationChecks) return "its unit header at " + at(slot) + " fails the location checks";
    // Only the first two are named, even when there are more.
    if (topLevel.size() > 1)
        return "it is stored more than once (valid " + topLevel[0]->attributeName + " units at " + at(topLevel[0]) +
               " and " + at(topLevel[1]) + ")";
    if (topLevel.empty()) return "it has no valid top-level unit, only table or fragment units";
    // Here exactly one top-level unit is left and all the element's valid headers pass the
    // location checks.
    return "its " + topLevel.front()->attributeName + " unit does not pass the look-up's checks of its form";
}

}  // namespace Kestrom::Analysis
