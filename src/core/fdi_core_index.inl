// FDICore<T>: the chain of the gathering walk computed once, and the element
// index made from it.
//
// The chain is FindFirst(type), then FindNext(type, p) from each position in
// turn. Called one by one these can read a header slot many times: a header
// list without an empty slot runs past its BLOCK_INFO into the following
// blocks, and each of those blocks is walked again from its own first byte.
// Here every slot is read at most once, since a list scan's end does not
// depend on where the scan began (see ListScanner).
#include <algorithm>
#include <array>
#include <limits>
#include <vector>

#include "core/fdi_core.h"

namespace Kestrom {

namespace {

// Scans along header lists to their first event: a header that isHit accepts
// (a hit), or the end of the list, an empty or unreadable slot or the walk
// bound. A scan from p reads the slots p, p + H, p + 2H, ..., all of one
// residue modulo H, and whether a slot is an event does not depend on where the
// scan started. The scans of one chain start at increasing positions, so a scan
// that starts at or before the last event found on its residue ends at that same
// event, and reading only ever resumes beyond what was read.
template <class Core, class IsHit>
class ListScanner {
public:
    static constexpr int H = Core::kUnitHeaderSize;

    struct Event {
        std::int64_t pos;
        bool hit;
    };

    ListScanner(const Core& core, std::int64_t bound, IsHit isHit) : m_core(core), m_bound(bound), m_isHit(isHit) {
        m_last.fill(Event{-1, false});
    }

    Event From(std::int64_t start) {
        auto& last = m_last[static_cast<std::size_t>(start % H)];
        if (last.pos >= start) return last;
        last = Read(start);
        return last;
    }

private:
    Event Read(std::int64_t p) const {
        for (; p < m_bound; p += H) {
            const auto header = m_core.UnitHeaderAt(p);
            if (!header || header->IsEmpty()) return {p, false};
            if (m_isHit(static_cast<int>(p), *header)) return {p, true};
        }
        return {p, false};
    }

    const Core& m_core;
    std::int64_t m_bound;
    IsHit m_isHit;
    std::array<Event, H> m_last;
};

}  // namespace

template <class T>
template <class OnUnit>
void FDICore<T>::ForEachInChain(int type, OnUnit&& onUnit) const {
    const std::int64_t blockSize = BlockBytes();
    const std::int64_t bound = HeaderWalkBound();
    std::vector<bool> inUse(static_cast<std::size_t>(NumBlocks()));
    for (std::int64_t block = 0; block < NumBlocks(); ++block) inUse[static_cast<std::size_t>(block)] = IsBlockInUse(block);
    // Scans from `from` in block `first`, then from the first byte of each later
    // block in use, up to the first hit: the walk of WalkHeadersFrom.
    const auto walk = [&](auto& scanner, std::int64_t from) -> std::int64_t {
        const std::int64_t first = BlockIndexOf(from);
        for (std::int64_t block = first; block < NumBlocks(); ++block) {
            if (!inUse[static_cast<std::size_t>(block)]) continue;
            const auto event = scanner.From(block == first ? from : block * blockSize);
            if (event.hit) return event.pos;
        }
        return -1;
    };

    // FindFirst: the first valid header of the type decides alone.
    const auto matches = [&](int, const UnitHeader& header) { return MatchesType(header, type); };
    ListScanner<FDICore, decltype(matches)> firstScanner(*this, bound, matches);
    std::int64_t p = walk(firstScanner, 0);
    if (p == -1 || !PassesLocationChecks(static_cast<int>(p))) return;

    // FindNext from each position in turn; positions only grow.
    const auto sound = [&](int q, const UnitHeader& header) {
        return MatchesType(header, type) && PassesLocationChecks(q, header);
    };
    ListScanner<FDICore, decltype(sound)> nextScanner(*this, bound, sound);
    while (p != -1) {
        onUnit(static_cast<int>(p));
        const std::int64_t from = p + kUnitHeaderSize;
        p = BlockIndexOf(from) < NumBlocks() ? walk(nextScanner, from) : -1;
    }
}

// The chain's positions and ids, then a counting sort by id, which keeps chain
// order within an id.
template <class T>
ElementIndex FDICore<T>::IndexElements(int type) const {
    RequireLive();
    struct Unit {
        std::int32_t pos;
        std::uint16_t id;
    };
    std::vector<Unit> chain;
    std::size_t highestId = 0;
    ForEachInChain(type, [&](int pos) {
        const std::uint16_t id = UnitHeaderAt(pos)->GetId();
        highestId = std::max<std::size_t>(highestId, id);
        chain.push_back({pos, id});
    });

    ElementIndex index;
    index.m_stamp = m_imageStamp;
    index.m_type = type;
    if (chain.empty()) return index;
    auto& firstOfId = index.m_firstOfId;
    firstOfId.assign(highestId + 2, 0);
    for (const auto& unit : chain) ++firstOfId[unit.id + 1u];
    for (std::size_t id = 1; id < firstOfId.size(); ++id) firstOfId[id] += firstOfId[id - 1];
    index.m_positions.resize(chain.size());
    std::vector<std::int32_t> next(firstOfId.begin(), firstOfId.end() - 1);
    for (const auto& unit : chain) index.m_positions[static_cast<std::size_t>(next[unit.id]++)] = unit.pos;
    return index;
}

}  // namespace Kestrom
