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

#include <cstdint>
#include <span>
#include <vector>

namespace Kestrom {

template <class T>
class HeaderWalk;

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
        if (id < 0 || id + 1 >= static_cast<std::int64_t>(m_firstOfId.size())) return {};
        const auto first = static_cast<std::size_t>(m_firstOfId[static_cast<std::size_t>(id)]);
        const auto last = static_cast<std::size_t>(m_firstOfId[static_cast<std::size_t>(id) + 1]);
        return std::span<const std::int32_t>(m_positions).subspan(first, last - first);
    }

    // Number of positions in the chain.
    std::size_t Size() const noexcept { return m_positions.size(); }

private:
    template <class T>
    friend class HeaderWalk;

    std::uint64_t m_stamp = 0;
    int m_type = -1;
    // The positions of id k are m_positions[m_firstOfId[k]] to m_positions[m_firstOfId[k + 1] - 1];
    // m_firstOfId runs to the highest id in the chain, plus one.
    std::vector<std::int32_t> m_firstOfId;
    std::vector<std::int32_t> m_positions;
};

}  // namespace Kestrom
