// A map record that joins blocks: the format gives two blocks of one id that
// are stored next to each other one record, and the read-out gives them back
// as one block. The library no longer writes such a codeplug, but images
// written before, or by others, hold them. Verify and the salvage tell one
// from a damaged record by the units' fixed headers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Kestrom::Analysis {

// What a unit's fixed header says it is.
struct UnitPlace {
    std::uint16_t blockId = 0;
    std::uint64_t index = 0;  // IndexOfUnit, from 1
    std::uint64_t count = 0;  // NumOfUnits
};

// The unit counts of the blocks a record of `count` units of block `id`
// joins, in order, when its units' fixed headers make them two or more whole
// blocks of that id; empty otherwise. placeOf(i) is what unit i of the record
// (from 0) says it is, nothing where that cannot be told.
template <class PlaceOf>
std::vector<std::uint64_t> JoinedBlockUnitCounts(std::uint16_t id, std::uint64_t count, PlaceOf&& placeOf) {
    std::vector<std::uint64_t> counts;
    for (std::uint64_t i = 0; i < count;) {
        const std::optional<UnitPlace> head = placeOf(i);
        if (!head || head->blockId != id || head->index != 1 || head->count == 0 || head->count > count - i) return {};
        for (std::uint64_t j = 1; j < head->count; ++j) {
            const std::optional<UnitPlace> next = placeOf(i + j);
            if (!next || next->blockId != id || next->index != j + 1 || next->count != head->count) return {};
        }
        counts.push_back(head->count);
        i += head->count;
    }
    if (counts.size() < 2) return {};
    return counts;
}

// "units 4 to 4 and 5 to 7", for blocks of those unit counts from unit `first`.
inline std::string JoinedBlockUnits(std::uint64_t first, const std::vector<std::uint64_t>& counts) {
    std::string text = "units ";
    for (std::size_t b = 0; b < counts.size(); ++b) {
        text += b == 0 ? "" : b + 1 == counts.size() ? " and " : ", ";
        text += std::to_string(first) + " to " + std::to_string(first + counts[b] - 1);
        first += counts[b];
    }
    return text;
}

}  // namespace Kestrom::Analysis
