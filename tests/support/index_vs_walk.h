// The element index against the walk it replaces, on one image: the chain of
// positions, and for every id in it (and ids in no header) the look-up's
// position, size and reclaim count and the bytes read back; and the codeplug
// read-out against the read-out that walks for every element and copies each
// unit out before joining it. Shared by the differential tests and the
// index_vs_walk fuzz harness.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <fdipack/custom_exception.h>

#include "codeplug/codeplug_blocks.h"
#include "codeplug/codeplug_fdi_pack.h"
#include "codeplug/codeplug_map.h"
#include "core/fdi_core.h"
#include "errors/boundary_guard.h"

namespace fdipack_test {

// A bound on the header slots the walking side may read for one image. A
// walk reads every list from each block's first slot, so on an image whose
// lists run on into later blocks it reads the same slots again for each
// block; the walking side walks each chain once and gathers each id's units
// from it. Comparisons that would go past the bound are left out, and `cut`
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
    const auto order = core.FDIByteOrder();
    std::int64_t visited = 0;
    for (std::int64_t block = 0; block < static_cast<std::int64_t>(core.Blocks()); ++block) {
        if (!core.Flash().IsBlockInUse(block)) continue;
        for (std::int64_t p = block * blockSize; p < bound; p += Core::kUnitHeaderSize) {
            if (visited == limit) return visited;
            const auto header = core.Flash().UnitHeaderAt(p);
            onSlot(header);
            ++visited;
            if (!header || header->IsEmpty(order)) break;
        }
    }
    return visited;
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

// One literal walk of a type's chain, and its positions grouped by unit id in
// chain order: what the walking look-up of each id visits, since it passes
// the headers of other ids over.
struct ChainById {
    std::vector<int> chain;
    std::vector<std::pair<std::int64_t, int>> byId;  // (id, position), ascending
    std::vector<int> positions;                      // the positions of byId

    // The positions the walking look-up of `id` gathers from: the id's own, or
    // the whole chain, every header passed over, when the id has none.
    std::span<const int> VisitedBy(std::int64_t id) const {
        const auto first = std::ranges::lower_bound(byId, id, {}, &std::pair<std::int64_t, int>::first);
        const auto last = std::ranges::upper_bound(byId, id, {}, &std::pair<std::int64_t, int>::first);
        if (first == last) return chain;
        return std::span<const int>(positions).subspan(static_cast<std::size_t>(first - byId.begin()),
                                                       static_cast<std::size_t>(last - first));
    }

    // Calls onId(id) for each id of the chain, ascending.
    template <class OnId>
    void ForEachId(OnId&& onId) const {
        for (std::size_t k = 0; k < byId.size(); ++k)
            if (k == 0 || byId[k].first != byId[k - 1].first) onId(byId[k].first);
    }
};

template <class T>
ChainById WalkChainById(const Kestrom::FDICore<T>& core, int type) {
    ChainById walked;
    walked.chain = WalkedChain(core, type);
    walked.byId.reserve(walked.chain.size());
    for (const int p : walked.chain)
        walked.byId.emplace_back(static_cast<std::int64_t>(core.Flash().UnitHeaderAt(p)->GetId(core.FDIByteOrder())), p);
    // The chain's positions grow, so sorting the pairs keeps chain order within an id.
    std::ranges::sort(walked.byId);
    walked.positions.reserve(walked.byId.size());
    for (const auto& unit : walked.byId) walked.positions.push_back(unit.second);
    return walked;
}

// What the walking read-back gives for `id`: the walking look-up's answer
// (over `walked`) and the bytes its copy step gives.
template <class T>
std::optional<Kestrom::ElementBytes> WalkingRead(Kestrom::FDICore<T>& core, const ChainById& walked, int id) {
    return core.Reader().ReadElementOnChain(id, walked.VisitedBy(id));
}

// A description of the first difference, or nothing when the index agrees.
// The ids of the chain are compared first, then ids that no header carries.
// `slotsPerWalk` is what one walk over the image reads (SlotsPerWalk).
// The chain is walked once; the walking look-up of each id then gathers from
// the positions it would visit (ChainById). The first id of any type is also
// looked up by the engine's own walk, which ties the two together.
template <class T>
std::optional<std::string> IndexVsWalkMismatch(Kestrom::FDICore<T>& core, int type, WalkBudget& budget,
                                               std::int64_t slotsPerWalk) {
    const auto where = [type] { return "type " + std::to_string(type) + ": "; };
    // The chain walked and the index built are a walk each.
    if (!budget.Spend(2 * slotsPerWalk)) return std::nullopt;
    const auto walked = WalkChainById(core, type);
    const auto index = core.Walk().IndexElements(type);
    if (index.Size() != walked.chain.size())
        return where() + "the index holds " + std::to_string(index.Size()) + " positions, the walk " +
               std::to_string(walked.chain.size());

    std::vector<std::int64_t> ids;
    std::optional<std::int64_t> differs;
    walked.ForEachId([&](std::int64_t id) {
        if (!differs && !std::ranges::equal(walked.VisitedBy(id), index.PositionsOf(id))) differs = id;
        ids.push_back(id);
    });
    if (differs) return where() + "the positions of id " + std::to_string(*differs) + " differ";
    // Ids that no header carries: the lowest (a gap among the ids in use, when
    // there is one), the one above the highest in use and the highest of all;
    // then ids no header can carry.
    std::int64_t lowestAbsent = 0;
    for (const std::int64_t id : ids)
        if (id == lowestAbsent) ++lowestAbsent;
    const std::int64_t aboveHighest = ids.empty() ? 1 : ids.back() + 1;
    for (const std::int64_t id : {lowestAbsent, aboveHighest, std::int64_t{0xFFFF}})
        if (id <= 0xFFFF && std::ranges::find(ids, id) == ids.end()) ids.push_back(id);
    ids.push_back(-1);
    ids.push_back(0x10000);

    for (std::size_t k = 0; k < ids.size(); ++k) {
        const int id = static_cast<int>(ids[k]);
        const auto visited = walked.VisitedBy(id);
        // A look-up and a fetch, each gathering from the positions visited; the
        // engine's own walk for the first id of any type.
        const bool engineWalks = k == 0 && type == Kestrom::FDICore<T>::ANY_OBJECT_TYPE;
        if (!budget.Spend(2 * static_cast<std::int64_t>(visited.size()) + (engineWalks ? slotsPerWalk : 0))) break;
        const auto of = [&] { return where() + "id " + std::to_string(id) + ": "; };
        int walkSize = -12345, indexSize = -12345, walkReclaim = -7, indexReclaim = -7;
        const int walkTop = core.Lookup().ValidateElementOnChain(id, visited, &walkSize, &walkReclaim);
        const int indexTop = core.ValidateElement(id, type, &indexSize, &indexReclaim, &index);
        if (walkTop != indexTop || walkSize != indexSize || walkReclaim != indexReclaim)
            return of() + "look-up gives (" + std::to_string(indexTop) + ", " + std::to_string(indexSize) + ", " +
                   std::to_string(indexReclaim) + "), the walk (" + std::to_string(walkTop) + ", " +
                   std::to_string(walkSize) + ", " + std::to_string(walkReclaim) + ")";
        if (engineWalks) {
            int engineSize = -12345, engineReclaim = -7;
            const int engineTop = core.ValidateElement(id, type, &engineSize, &engineReclaim);
            if (engineTop != walkTop || engineSize != walkSize || engineReclaim != walkReclaim)
                return of() + "the engine's walk gives (" + std::to_string(engineTop) + ", " + std::to_string(engineSize) +
                       ", " + std::to_string(engineReclaim) + "), the walk over the chain (" + std::to_string(walkTop) +
                       ", " + std::to_string(walkSize) + ", " + std::to_string(walkReclaim) + ")";
        }
        const auto walkBytes = WalkingRead(core, walked, id);
        const auto indexBytes = core.Reader().ReadElement(id, type, &index);
        const bool same = walkBytes.has_value() == indexBytes.has_value() &&
                          (!walkBytes || std::ranges::equal(walkBytes->Bytes(), indexBytes->Bytes()));
        if (!same) return of() + "the bytes read differ";
    }
    return std::nullopt;
}

// What one walk over the image reads, and the types worth comparing on it:
// every type a valid header carries, type 0, and any type.
struct WalkSurvey {
    std::int64_t slotsPerWalk = 0;
    std::vector<int> types;
};

// The survey is a walk itself, paid from `budget`. The first comparison after
// it walks twice more, so a walk longer than a third of what is left leaves
// nothing to compare: the survey then gives nothing, and is not read in full
// to learn the walk's length.
template <class T>
std::optional<WalkSurvey> SurveyWalk(const Kestrom::FDICore<T>& core, WalkBudget& budget) {
    const std::int64_t affordable = budget.slots / 3;
    std::array<bool, 16> used{};
    const auto order = core.FDIByteOrder();
    const std::int64_t slots = ForEachWalkedSlot(core, [&](const auto& header) {
        if (!header || !header->IsValid(order)) return;
        const auto type = header->GetType(order);
        if (type >= 1 && type < 16) used[static_cast<std::size_t>(type)] = true;
    }, affordable + 1);
    if (slots > affordable) {
        budget.cut = true;
        return std::nullopt;
    }
    budget.Spend(slots);
    WalkSurvey survey{slots, {0, Kestrom::FDICore<T>::ANY_OBJECT_TYPE}};
    for (int type = 1; type < 16; ++type)
        if (used[static_cast<std::size_t>(type)]) survey.types.push_back(type);
    return survey;
}

template <class T>
std::optional<std::string> IndexVsWalkMismatch(Kestrom::FDICore<T>& core, WalkBudget& budget, const WalkSurvey& survey) {
    for (const int type : survey.types)
        if (auto mismatch = IndexVsWalkMismatch(core, type, budget, survey.slotsPerWalk)) return mismatch;
    return std::nullopt;
}

template <class T>
std::optional<std::string> IndexVsWalkMismatch(Kestrom::FDICore<T>& core, WalkBudget& budget) {
    const auto survey = SurveyWalk(core, budget);
    if (!survey) return std::nullopt;
    return IndexVsWalkMismatch(core, budget, *survey);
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
// each unit is copied out whole and then joined into its block. The type 0
// chain is walked once, and each fetch gathers from the positions its walk
// would visit (ChainById). Nothing when the budget cannot pay for its walks.
template <class T>
std::optional<ReadOutResult> WalkingReadOut(Kestrom::FDICore<typename T::FDI>& core, WalkBudget& budget,
                                            std::int64_t slotsPerWalk) {
    using namespace Kestrom;
    if (!budget.Spend(slotsPerWalk)) return std::nullopt;
    const auto walked = WalkChainById(core, 0);
    bool affordable = true;
    const auto fetch = [&](int id) -> std::optional<ByteVector> {
        if (!budget.Spend(static_cast<std::int64_t>(walked.VisitedBy(id).size()))) {
            affordable = false;
            return std::nullopt;
        }
        auto element = WalkingRead(core, walked, id);
        if (!element) return std::nullopt;
        return std::move(*element).TakeBytes();
    };
    auto result = ReadOutBy([&] { return RunGuarded([&] {
        const ByteOrder order = core.FDIByteOrder();
        CodeplugMapRecords<T> records;
        CodeplugUnitSizes sizes;
        if (!ParseCodeplugImage<T>(fetch(0), records, sizes, order) || !affordable) return CodeplugBlockList{};
        if (sizes.size() < 2) throw FDIException(FDIErrorCodes::CodeplugFailure, "the codeplug map lists no codeplug unit");
        std::vector<ByteVector> units;
        for (std::size_t k = 1; k < sizes.size(); ++k) {
            auto unit = fetch(static_cast<int>(k));
            if (!affordable) return CodeplugBlockList{};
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

// The read-out through the index against the walking one; `slotsPerWalk` as
// a survey of the image found it (SurveyWalk).
template <class T>
std::optional<std::string> ReadOutMismatch(Kestrom::FDICore<typename T::FDI>& core, WalkBudget& budget,
                                           std::int64_t slotsPerWalk) {
    const auto walking = WalkingReadOut<T>(core, budget, slotsPerWalk);
    if (!walking) return std::nullopt;
    const auto& walked = *walking;
    Kestrom::CodeplugFDIPack<T> pack(core);
    const auto indexed = ReadOutBy([&] { return pack.GetCodeplugBlockDataSet(); });
    if (indexed == walked) return std::nullopt;
    return "the read-out gives " + (indexed.failure.empty() ? std::to_string(indexed.blocks.size()) + " blocks" : indexed.failure) +
           ", the walking one " + (walked.failure.empty() ? std::to_string(walked.blocks.size()) + " blocks" : walked.failure);
}

template <class T>
std::optional<std::string> ReadOutMismatch(Kestrom::FDICore<typename T::FDI>& core, WalkBudget& budget) {
    const auto slotsPerWalk = SlotsPerWalk(core, budget);
    if (!slotsPerWalk) return std::nullopt;
    return ReadOutMismatch<T>(core, budget, *slotsPerWalk);
}

template <class T>
std::optional<std::string> ReadOutMismatch(Kestrom::FDICore<typename T::FDI>& core) {
    WalkBudget unbounded;
    return ReadOutMismatch<T>(core, unbounded);
}

}  // namespace fdipack_test
