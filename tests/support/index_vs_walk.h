// The element index against the walk it replaces, on one image: the chain of
// positions, and for every id in it (and ids in no header) the look-up's
// position, size and reclaim count and the bytes read back; and the codeplug
// read-out against the read-out that walks for every element and copies each
// unit out before joining it. Shared by the differential tests and the
// index_vs_walk fuzz harness.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <fdipack/custom_exception.h>

#include "codeplug/codeplug_blocks.h"
#include "codeplug/codeplug_fdi_pack.h"
#include "codeplug/codeplug_map.h"
#include "core/fdi_core.h"
#include "errors/boundary_guard.h"

namespace fdipack_test {

// A bound on the header slots the walking side may read for one image. The
// walk reads every list again for each look-up, so an image whose lists run
// on into later blocks costs it the product of the chain's length and the
// list's. Comparisons that would go past the bound are left out, and `cut`
// says that some were; the comparisons made are made whole.
struct WalkBudget {
    std::int64_t slots = std::numeric_limits<std::int64_t>::max();
    bool cut = false;

    bool Spend(std::int64_t n) {
        if (n > slots) {
            cut = true;
            return false;
        }
        slots -= n;
        return true;
    }
};

// Calls onSlot(p) for each header slot one walk over the image reads: each
// block in use from its first slot to the end of its list (its empty slot
// included); the first `limit` slots of the walk only. Returns how many it
// visited.
template <class T, class OnSlot>
std::int64_t ForEachWalkedSlot(const Kestrom::FDICore<T>& core, OnSlot&& onSlot,
                               std::int64_t limit = std::numeric_limits<std::int64_t>::max()) {
    using Core = Kestrom::FDICore<T>;
    const std::int64_t bound = core.Flash().DataLength() - Core::kBlockInfoSize - 2 * Core::kUnitHeaderSize;
    const auto blockSize = static_cast<std::int64_t>(core.BlockSize());
    std::int64_t visited = 0;
    for (std::int64_t block = 0; block < static_cast<std::int64_t>(core.Blocks()); ++block) {
        if (!core.Flash().IsBlockInUse(block)) continue;
        for (std::int64_t p = block * blockSize; p < bound; p += Core::kUnitHeaderSize) {
            if (visited == limit) return visited;
            const auto header = core.Flash().UnitHeaderAt(p);
            onSlot(header);
            ++visited;
            if (!header || header->IsEmpty(core.FDIByteOrder())) break;
        }
    }
    return visited;
}

template <class T>
std::int64_t SlotsPerWalk(const Kestrom::FDICore<T>& core) {
    return ForEachWalkedSlot(core, [](const auto&) {});
}

// The header slots one walk reads, paid from `budget` as a walk: nothing when
// the walk is longer than what is left, which is then not read in full to
// learn its length.
template <class T>
std::optional<std::int64_t> SlotsPerWalk(const Kestrom::FDICore<T>& core, WalkBudget& budget) {
    const std::int64_t limit = budget.slots < std::numeric_limits<std::int64_t>::max() ? budget.slots + 1 : budget.slots;
    const std::int64_t slots = ForEachWalkedSlot(core, [](const auto&) {}, limit);
    if (!budget.Spend(slots)) return std::nullopt;
    return slots;
}

template <class T>
std::vector<int> WalkedChain(const Kestrom::FDICore<T>& core, int type) {
    std::vector<int> chain;
    for (int p = core.FindFirst(type); p != -1; p = core.FindNext(type, p)) chain.push_back(p);
    return chain;
}

// A description of the first difference, or nothing when the index agrees.
// The ids of the chain are compared first, then ids that no header carries.
// `slotsPerWalk` is what one walk over the image reads (SlotsPerWalk).
template <class T>
std::optional<std::string> IndexVsWalkMismatch(Kestrom::FDICore<T>& core, int type, WalkBudget& budget,
                                               std::int64_t slotsPerWalk) {
    const std::string where = "type " + std::to_string(type) + ": ";
    // The chain walked and the index built are a walk each.
    if (!budget.Spend(2 * slotsPerWalk)) return std::nullopt;
    const auto chain = WalkedChain(core, type);
    const auto index = core.Walk().IndexElements(type);
    if (index.Size() != chain.size())
        return where + "the index holds " + std::to_string(index.Size()) + " positions, the walk " +
               std::to_string(chain.size());

    std::set<std::int64_t> inChain;
    for (const int p : chain) inChain.insert(static_cast<std::int64_t>(core.Flash().UnitHeaderAt(p)->GetId(core.FDIByteOrder())));
    for (const std::int64_t id : inChain) {
        std::vector<int> walked;
        for (const int p : chain)
            if (static_cast<std::int64_t>(core.Flash().UnitHeaderAt(p)->GetId(core.FDIByteOrder())) == id) walked.push_back(p);
        const auto indexed = index.PositionsOf(id);
        if (!std::equal(walked.begin(), walked.end(), indexed.begin(), indexed.end()))
            return where + "the positions of id " + std::to_string(id) + " differ";
    }
    std::vector<std::int64_t> ids(inChain.begin(), inChain.end());
    // Ids that no header carries: the lowest (a gap among the ids in use, when
    // there is one), the one above the highest in use and the highest of all;
    // then ids no header can carry.
    std::int64_t lowestAbsent = 0;
    while (inChain.contains(lowestAbsent)) ++lowestAbsent;
    const std::int64_t aboveHighest = inChain.empty() ? 1 : *inChain.rbegin() + 1;
    for (const std::int64_t id : {lowestAbsent, aboveHighest, std::int64_t{0xFFFF}})
        if (id <= 0xFFFF && !inChain.contains(id) && std::ranges::find(ids, id) == ids.end()) ids.push_back(id);
    ids.push_back(-1);
    ids.push_back(0x10000);

    // Each id costs the walking side two walks: the look-up and the fetch.
    const std::int64_t perId = 2 * slotsPerWalk;
    for (const std::int64_t id64 : ids) {
        if (!budget.Spend(perId)) break;
        const int id = static_cast<int>(id64);
        const std::string of = where + "id " + std::to_string(id) + ": ";
        int walkSize = -12345, indexSize = -12345, walkReclaim = -7, indexReclaim = -7;
        const int walkTop = core.ValidateElement(id, type, &walkSize, &walkReclaim);
        const int indexTop = core.ValidateElement(id, type, &indexSize, &indexReclaim, &index);
        if (walkTop != indexTop || walkSize != indexSize || walkReclaim != indexReclaim)
            return of + "look-up gives (" + std::to_string(indexTop) + ", " + std::to_string(indexSize) + ", " +
                   std::to_string(indexReclaim) + "), the walk (" + std::to_string(walkTop) + ", " +
                   std::to_string(walkSize) + ", " + std::to_string(walkReclaim) + ")";
        const auto walkBytes = core.FetchElementData(id, type);
        const auto indexBytes = core.Reader().ReadElement(id, type, &index);
        const bool same = walkBytes.has_value() == indexBytes.has_value() &&
                          (!walkBytes || std::ranges::equal(*walkBytes, indexBytes->Bytes()));
        if (!same) return of + "the bytes read differ";
    }
    return std::nullopt;
}

template <class T>
std::optional<std::string> IndexVsWalkMismatch(Kestrom::FDICore<T>& core, int type) {
    WalkBudget unbounded;
    return IndexVsWalkMismatch(core, type, unbounded, SlotsPerWalk(core));
}

// The types worth comparing on an image: every type a valid header carries,
// type 0, and any type.
template <class T>
std::vector<int> TypesToCompare(const Kestrom::FDICore<T>& core) {
    std::set<int> used;
    ForEachWalkedSlot(core, [&](const auto& header) {
        const auto order = core.FDIByteOrder();
        if (header && header->IsValid(order) && header->GetType(order) >= 1 && header->GetType(order) < 16)
            used.insert(static_cast<int>(header->GetType(order)));
    });
    std::vector<int> types{0, Kestrom::FDICore<T>::ANY_OBJECT_TYPE};
    types.insert(types.end(), used.begin(), used.end());
    return types;
}

template <class T>
std::optional<std::string> IndexVsWalkMismatch(Kestrom::FDICore<T>& core, WalkBudget& budget) {
    const auto slotsPerWalk = SlotsPerWalk(core, budget);
    if (!slotsPerWalk || !budget.Spend(*slotsPerWalk)) return std::nullopt;  // and the walk for the types
    for (const int type : TypesToCompare(core))
        if (auto mismatch = IndexVsWalkMismatch(core, type, budget, *slotsPerWalk)) return mismatch;
    return std::nullopt;
}

template <class T>
std::optional<std::string> IndexVsWalkMismatch(Kestrom::FDICore<T>& core) {
    WalkBudget unbounded;
    return IndexVsWalkMismatch(core, unbounded);
}

// What a read-out gives: the blocks, or the identifier and message it fails with.
struct ReadOutResult {
    Kestrom::CodeplugBlockList blocks;
    std::string failure;
    bool operator==(const ReadOutResult&) const = default;
};

// `read` fails as the library's entry points do, with a CCustomException.
template <class Read>
ReadOutResult ReadOutBy(Read&& read) {
    try {
        return {read(), ""};
    } catch (const Korvane::Common::Communication::Brakwell::CCustomException& e) {
        return {{}, e.ErrorId() + ": " + e.Message()};
    }
}

// The read-out as it stood before the index: each fetch walks the directory,
// each unit is copied out whole and then joined into its block.
// Nothing when the budget cannot pay for its walks.
template <class T>
std::optional<ReadOutResult> WalkingReadOut(Kestrom::FDICore<typename T::FDI>& core, WalkBudget& budget) {
    using namespace Kestrom;
    const auto slotsPerWalk = SlotsPerWalk(core, budget);
    if (!slotsPerWalk) return std::nullopt;
    const std::int64_t perFetch = *slotsPerWalk;
    if (!budget.Spend(perFetch)) return std::nullopt;
    bool affordable = true;
    auto result = ReadOutBy([&] { return RunGuarded([&] {
        const ByteOrder order = core.FDIByteOrder();
        CodeplugMapRecords<T> records;
        CodeplugUnitSizes sizes;
        if (!ParseCodeplugImage<T>(core.FetchElementData(0, 0), records, sizes, order)) return CodeplugBlockList{};
        if (sizes.size() < 2) throw FDIException(FDIErrorCodes::CodeplugFailure, "the codeplug map lists no codeplug unit");
        if (!budget.Spend(static_cast<std::int64_t>(sizes.size() - 1) * perFetch)) {
            affordable = false;
            return CodeplugBlockList{};
        }
        std::vector<ByteVector> units;
        for (std::size_t k = 1; k < sizes.size(); ++k) {
            auto unit = core.FetchElementData(static_cast<int>(k), 0);
            if (!unit)
                throw std::invalid_argument("codeplugUnitDatas: codeplug unit " + std::to_string(k) +
                                            ", listed by the map, cannot be read");
            units.push_back(std::move(*unit));
        }
        return BuildCodeplugBlockData<T>(units, records, sizes, order);
    }); });
    if (!affordable) return std::nullopt;
    return result;
}

// The read-out through the index against the walking one.
template <class T>
std::optional<std::string> ReadOutMismatch(Kestrom::FDICore<typename T::FDI>& core, WalkBudget& budget) {
    const auto walking = WalkingReadOut<T>(core, budget);
    if (!walking) return std::nullopt;
    const auto& walked = *walking;
    Kestrom::CodeplugFDIPack<T> pack(core);
    const auto indexed = ReadOutBy([&] { return pack.GetCodeplugBlockDataSet(); });
    if (indexed == walked) return std::nullopt;
    return "the read-out gives " + (indexed.failure.empty() ? std::to_string(indexed.blocks.size()) + " blocks" : indexed.failure) +
           ", the walking one " + (walked.failure.empty() ? std::to_string(walked.blocks.size()) + " blocks" : walked.failure);
}

template <class T>
std::optional<std::string> ReadOutMismatch(Kestrom::FDICore<typename T::FDI>& core) {
    WalkBudget unbounded;
    return ReadOutMismatch<T>(core, unbounded);
}

}  // namespace fdipack_test
