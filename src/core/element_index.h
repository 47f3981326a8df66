// ElementIndex: the gathering walk of element look-ups, made once. A look-up
// visits the chain FindFirst(type), FindNext(type, p), ... and handles only the
// headers of its own id; the chain itself does not depend on the id. An
// operation that looks many elements up (the codeplug read-out) has the engine
// compute the chain once, grouped here by unit id in chain order, and hands it
// to each look-up, which then visits its own id's positions only and gives the
// walk's answer.
//
// The index belongs to the operation that made it and describes the image as it
// was then: it carries the image's stamp, and after any write into the image
// the engine ignores it and walks.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace Kestrom {

template <class T>
class HeaderWalk;

// Orders a chain's (id, position) pairs by id and then position. The chain's
// positions only grow and its ids are 16-bit, so two stable passes of 256
// buckets, low byte then high, give that order without comparing. Each pass
// costs a clearing and a sum of its buckets, more than comparing the few pairs
// of a short chain, which is sorted by comparison instead.
inline void SortChainById(std::vector<std::pair<std::int64_t, std::int32_t>>& chain) {
    constexpr std::size_t kComparedBelow = 128;
    constexpr std::size_t kBuckets = 256;
    const auto inOrder = [&] {
        for (std::size_t k = 0; k < chain.size(); ++k)
            if (chain[k].first < 0 || chain[k].first > 0xFFFF || (k != 0 && chain[k].second <= chain[k - 1].second))
                return false;
        return true;
    };
    // A chain written in id order, as a write-in writes its units, is sorted already.
    if (std::is_sorted(chain.begin(), chain.end())) return;
    if (chain.size() < kComparedBelow || !inOrder()) {
        std::ranges::sort(chain);
        return;
    }
    std::vector<std::pair<std::int64_t, std::int32_t>> other(chain.size());
    for (const int shift : {0, 8}) {
        std::array<std::size_t, kBuckets + 1> start{};
        for (const auto& entry : chain) ++start[((entry.first >> shift) & 0xFF) + 1];
        for (std::size_t b = 1; b <= kBuckets; ++b) start[b] += start[b - 1];
        for (const auto& entry : chain) other[start[(entry.first >> shift) & 0xFF]++] = entry;
        chain.swap(other);
    }
}

class ElementIndex {
public:
    // Describes no image: every look-up handed it walks.
    ElementIndex() = default;

    // Whether the index holds the chain of `type` of the image that now carries `stamp`.
    bool Describes(std::uint64_t stamp, int type) const noexcept {
        return m_stamp != 0 && m_stamp == stamp && m_type == type;
    }

    // Chain positions of the headers with unit id `id`, in chain order.
    std::span<const std::int32_t> PositionsOf(std::int64_t id) const noexcept {
        const auto found = std::ranges::lower_bound(m_ids, id);
        if (found == m_ids.end() || *found != id) return {};
        const auto k = static_cast<std::size_t>(found - m_ids.begin());
        const auto first = static_cast<std::size_t>(m_firstOf[k]);
        return std::span<const std::int32_t>(m_positions).subspan(first, static_cast<std::size_t>(m_firstOf[k + 1]) - first);
    }

    // Chain positions of the headers with unit id Ids()[k], in chain order: a
    // caller that visits the ids in order needs no search for each.
    std::span<const std::int32_t> PositionsAt(std::size_t k) const noexcept {
        const auto first = static_cast<std::size_t>(m_firstOf[k]);
        return std::span<const std::int32_t>(m_positions).subspan(first, static_cast<std::size_t>(m_firstOf[k + 1]) - first);
    }

    // Number of positions in the chain.
    std::size_t Size() const noexcept { return m_positions.size(); }

    // The ids of the chain, ascending.
    std::span<const std::int64_t> Ids() const noexcept { return m_ids; }

    // The position of the type's first valid header when it fails the location
    // checks (the chain is then empty); -1 otherwise.
    std::int64_t FirstOfTypeDamaged() const noexcept { return m_firstOfTypeDamaged; }

    // Positions of the valid headers of `id` that the chain passed over because
    // they fail the location checks, in walk order.
    std::vector<std::int32_t> PassedOverOf(std::int64_t id) const {
        std::vector<std::int32_t> positions;
        auto found = std::ranges::lower_bound(m_passedOver, std::pair<std::int64_t, std::int32_t>{id, INT32_MIN});
        for (; found != m_passedOver.end() && found->first == id; ++found) positions.push_back(found->second);
        return positions;
    }

private:
    template <class T>
    friend class HeaderWalk;

    std::uint64_t m_stamp = 0;
    int m_type = -1;
    // The ids of the chain, ascending; the positions of m_ids[k] are
    // m_positions[m_firstOf[k]] to m_positions[m_firstOf[k + 1] - 1]. The ids an
    // image uses can be few and far apart, so the index holds only those.
    std::vector<std::int64_t> m_ids;
    std::vector<std::int32_t> m_firstOf;
    std::vector<std::int32_t> m_positions;
    std::int64_t m_firstOfTypeDamaged = -1;
    std::vector<std::pair<std::int64_t, std::int32_t>> m_passedOver;  // (id, position), ascending
};

// The positions of ids asked for in ascending order, in one pass over the
// index instead of a search for each: the codeplug's units are ids 1 to N.
class IndexInIdOrder {
public:
    explicit IndexInIdOrder(const ElementIndex& index) noexcept : m_index(index) {}

    // The chain positions of `id`, which must be above every id asked for before.
    std::span<const std::int32_t> PositionsOf(std::int64_t id) noexcept {
        const auto ids = m_index.Ids();
        while (m_next < ids.size() && ids[m_next] < id) ++m_next;
        if (m_next == ids.size() || ids[m_next] != id) return {};
        return m_index.PositionsAt(m_next);
    }

private:
    const ElementIndex& m_index;
    std::size_t m_next = 0;
};

}  // namespace Kestrom
