// WriteJournal: the bytes that the insertions of one operation replaced, kept so
// that the operation can put the image back exactly as it was when it fails
// part-way (ElementWriter::RollBack). Each insertion records the bytes of its header
// slot and of its data before it writes them. Only bytes that were not erased
// are kept; erased ranges, what insertions normally write over, are kept as
// ranges, and one that lies next to a recent one extends it, so a write into
// a blank image keeps a range or two per block.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "core/erased_bytes.h"

namespace Kestrom {

template <class T>
class ElementWriter;

class WriteJournal {
public:
    WriteJournal() = default;

    bool Empty() const noexcept { return m_entries.empty(); }

private:
    template <class T>
    friend class ElementWriter;

    struct Entry {
        std::int64_t pos;    // in the image
        std::size_t first;   // of the old bytes in m_bytes, unless erased
        std::size_t size;
        bool erased;         // all 0xFF; nothing kept in m_bytes
    };

    // An erased range this close to a recent one is joined to it, when the
    // bytes between are erased too: the padding of a unit's last granule.
    static constexpr std::int64_t kJoinGap = 256;
    // How many of the latest entries a new erased range may join: an insertion
    // records a header slot, then data, so each kind's latest is one of two.
    static constexpr std::size_t kJoinLookBack = 2;

    // Keeps `old`, the bytes of `image` at `pos` that are about to be written.
    void Keep(std::int64_t pos, std::span<const std::uint8_t> old, std::span<const std::uint8_t> image) {
        const bool erased = IsErased(old);
        if (erased && JoinErased(pos, static_cast<std::int64_t>(old.size()), image)) return;
        m_entries.push_back({pos, m_bytes.size(), old.size(), erased});
        if (erased) return;
        m_erasedFrom = m_entries.size();
        try {
            m_bytes.insert(m_bytes.end(), old.begin(), old.end());
        } catch (...) {
            m_entries.pop_back();
            throw;
        }
    }

    // Extends an erased entry made since the last bytes kept, next to the
    // range. Putting erased ranges back fills them with 0xFF, in any order, so
    // the entries after the last bytes kept can be joined in any order.
    bool JoinErased(std::int64_t pos, std::int64_t size, std::span<const std::uint8_t> image) {
        const std::size_t from = std::max(m_erasedFrom, m_entries.size() - std::min(m_entries.size(), kJoinLookBack));
        for (std::size_t k = m_entries.size(); k-- > from;) {
            auto& entry = m_entries[k];
            const std::int64_t end = entry.pos + static_cast<std::int64_t>(entry.size);
            std::int64_t gapFrom = 0, gapTo = 0;
            if (end <= pos && pos - end <= kJoinGap) {
                gapFrom = end;
                gapTo = pos;
            } else if (pos + size <= entry.pos && entry.pos - (pos + size) <= kJoinGap) {
                gapFrom = pos + size;
                gapTo = entry.pos;
            } else {
                continue;
            }
            if (!IsErased(image.subspan(static_cast<std::size_t>(gapFrom), static_cast<std::size_t>(gapTo - gapFrom))))
                continue;
            const std::int64_t first = std::min(entry.pos, pos);
            entry.size = static_cast<std::size_t>(std::max(end, pos + size) - first);
            entry.pos = first;
            return true;
        }
        return false;
    }

    std::vector<Entry> m_entries;
    std::vector<std::uint8_t> m_bytes;
    std::size_t m_erasedFrom = 0;  // entries from here on are all erased ranges
};

}  // namespace Kestrom
