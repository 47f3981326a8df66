// HeaderWalk<T>: the unit directory walk, and the element index made from the
// chain of the gathering walk computed once.
//
// The chain is FindFirst(type), then FindNext(type, p) from each position in
// turn. Called one by one these can read a header slot many times: a header
// list without an empty slot runs past its BLOCK_INFO into the following
// blocks, and each of those blocks is walked again from its own first byte.
// The index reads every slot at most once, since a list scan's end does not
// depend on where the scan began (see ListScanner).
#include "core/header_walk.h"

#include <algorithm>
#include <array>
#include <bit>
#include <limits>
#include <utility>
#include <vector>

namespace Kestrom {

template <class T>
bool HeaderWalk<T>::MatchesType(const UnitHeader& header, int object_type) const {
    return header.IsValid() &&
           (object_type == ANY_OBJECT_TYPE ||
            header.GetType() == object_type);
}

// Each block's list runs on (ListBound::RunOn); the next block is then walked
// from its own first byte.
template <class T>
template <class Visit>
int HeaderWalk<T>::WalkHeadersFrom(std::int64_t from, Visit&& visit) const {
    if (from < 0) return -1;
    const std::int64_t firstBlock = m_image.BlockIndexOf(from);
    for (std::int64_t block = firstBlock; block < m_image.NumBlocks(); ++block) {
        if (!m_image.IsBlockInUse(block)) continue;
        auto list = HeaderList<T>::RunOn(m_image, block == firstBlock ? from : block * m_image.BlockBytes());
        for (const auto& [p, header] : list)
            if (visit(static_cast<int>(p), header)) return static_cast<int>(p);
    }
    return -1;
}

template <class T>
template <class OnId>
void HeaderWalk<T>::ForEachUsedId(int type, OnId&& onId) const {
    WalkHeadersFrom(0, [&](int, const UnitHeader& header) {
        if (header.IsValid() && header.GetType() == type)
            onId(header.GetId());
        return false;
    });
}

// The data of a unit starts Offset granularity units below the BLOCK_INFO of
// the block that holds its header. A result outside the image is none.
template <class T>
int HeaderWalk<T>::CalculateLocation(int unit_header) const {
    if (unit_header < 0 || unit_header >= m_image.DataLength()) return -1;
    const auto header = m_image.UnitHeaderAt(unit_header);
    return header ? DataLocationOf(unit_header, *header) : -1;
}

// The unit's data lies inside its block below the header and the slot after
// it, and inside the image.
template <class T>
bool HeaderWalk<T>::PassesLocationChecks(int unit_header) const {
    return LocationCheck(unit_header) == LocationFault::None;
}

template <class T>
bool HeaderWalk<T>::PassesLocationChecks(std::int64_t unit_header, const UnitHeader& header) const {
    return LocationCheck(unit_header, header) == LocationFault::None;
}

template <class T>
LocationFault HeaderWalk<T>::LocationCheck(int unit_header) const {
    const auto header = m_image.UnitHeaderAt(unit_header);
    return header ? LocationCheck(unit_header, *header) : LocationFault::HeaderOutsideImage;
}

template <class T>
LocationFault HeaderWalk<T>::LocationCheck(std::int64_t unit_header, const UnitHeader& header) const {
    const std::int64_t offset = header.GetOffset();
    const std::int64_t maxOffset = m_image.GranulesIn(m_image.BlockBytes() - kBlockInfoSize - 2 * kUnitHeaderSize);
    if (offset < 1) return LocationFault::OffsetZero;
    if (offset > maxOffset) return LocationFault::OffsetPastBlock;
    const auto size = header.GetDataSize();
    if (size < 1) return LocationFault::SizeZero;
    const std::int64_t data = DataLocationOf(unit_header, header);
    if (data < unit_header + 2 * kUnitHeaderSize) return LocationFault::DataOverHeaderList;
    if (data + m_image.UnitBytes(size) > m_image.DataLength()) return LocationFault::DataPastImageEnd;
    return LocationFault::None;
}

// The first valid header of the type decides alone: if it is damaged, nothing is found.
template <class T>
int HeaderWalk<T>::FindFirst(int object_type) const {
    const int first = WalkHeadersFrom(0, [&](int, const UnitHeader& header) { return MatchesType(header, object_type); });
    return first != -1 && PassesLocationChecks(first) ? first : -1;
}

// Unlike FindFirst, looks past damaged headers.
template <class T>
int HeaderWalk<T>::FindNext(int object_type, int unit_header) const {
    if (unit_header < 0 || unit_header > m_image.DataLength()) return -1;
    const std::int64_t from = std::int64_t{unit_header} + kUnitHeaderSize;
    if (m_image.BlockIndexOf(from) >= m_image.NumBlocks()) return -1;
    return WalkHeadersFrom(from, [&](int p, const UnitHeader& header) {
        return MatchesType(header, object_type) && PassesLocationChecks(p, header);
    });
}

template <class T>
bool HeaderWalk<T>::HoldsValidHeader() const {
    return WalkHeadersFrom(0, [](int, const UnitHeader& header) { return header.IsValid(); }) != -1;
}

template <class T>
int HeaderWalk<T>::FindLogicalBlock(int logical_block) const {
    for (std::int64_t block = 0; block < m_image.NumBlocks(); ++block) {
        const auto info = m_image.BlockInfoOf(block);
        if (info && info->IsInUse() &&
            info->GetLogicalBlockNum() == logical_block)
            return static_cast<int>(block * m_image.BlockBytes());
    }
    return -1;
}

template <class T>
std::vector<std::uint64_t> HeaderWalk<T>::FindAllUsedIds(int type) const {
    std::vector<std::uint64_t> ids;
    ForEachUsedId(type, [&](std::uint64_t id) { ids.push_back(id); });
    return ids;
}

// The lowest id no valid header of the type uses; 65535 when every id is used.
template <class T>
int HeaderWalk<T>::FindFirstAvailableId(int type) const {
    std::array<std::uint8_t, 8192> used{};
    FindAllUsedIds(used, type);
    for (std::size_t i = 0; i < used.size(); ++i) {
        if (used[i] == 0xFF) continue;
        int bit = 0;
        while ((used[i] >> bit) & 1u) ++bit;
        return static_cast<int>(8 * i) + bit;
    }
    return 65535;
}


namespace {

// Scans along header lists (HeaderList::RunOn) to their first event: a header
// that isHit accepts (a hit), or the end of the list. A scan from p reads the
// slots p, p + H, p + 2H, ..., all of one residue modulo H, and whether a slot
// is an event does not depend on where the scan started. The scans of one
// chain, and of the id bitmap, start at increasing positions, so a scan that
// starts at or before the last event found on its residue ends at that same
// event, and reading only ever resumes beyond what was read.
template <class Image, class IsHit>
class ListScanner {
public:
    static constexpr int H = Image::kUnitHeaderSize;

    struct Event {
        std::int64_t pos;
        bool hit;
    };

    ListScanner(const Image& image, IsHit isHit) : m_image(image), m_isHit(isHit) {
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
        auto list = HeaderList<typename Image::Traits>::RunOn(m_image, p);
        for (const auto& [pos, header] : list)
            if (m_isHit(static_cast<int>(pos), header)) return {pos, true};
        return {list.Position(), false};
    }

    const Image& m_image;
    IsHit m_isHit;
    std::array<Event, H> m_last;
};

}  // namespace

// The bitmap holds the same ids as the list, which a header list that runs on
// into later blocks fills with the same headers again and again: here each
// header slot is read once, since a scan that starts inside a list already
// read ends where that one did and finds nothing new.
template <class T>
bool HeaderWalk<T>::FindAllUsedIds(std::span<std::uint8_t, 8192> unit_ids, int type) const {
    const auto record = [&](int, const UnitHeader& header) {
        if (header.IsValid() && header.GetType() == type) {
            const auto id = header.GetId();
            unit_ids[static_cast<std::size_t>(id / 8)] |= static_cast<std::uint8_t>(1u << (id % 8));
        }
        return false;
    };
    ListScanner<Image, decltype(record)> scanner(m_image, record);
    for (std::int64_t block = 0; block < m_image.NumBlocks(); ++block)
        if (m_image.IsBlockInUse(block)) scanner.From(block * m_image.BlockBytes());
    return true;
}

template <class T>
template <class OnUnit, class OnPassedOver>
void HeaderWalk<T>::ForEachInChain(int type, OnUnit&& onUnit, OnPassedOver&& onPassedOver) const {
    const std::int64_t blockSize = m_image.BlockBytes();
    std::vector<bool> inUse(static_cast<std::size_t>(m_image.NumBlocks()));
    for (std::int64_t block = 0; block < m_image.NumBlocks(); ++block) inUse[static_cast<std::size_t>(block)] = m_image.IsBlockInUse(block);
    // Scans from `from` in block `first`, then from the first byte of each later
    // block in use, up to the first hit: the walk of WalkHeadersFrom.
    const auto walk = [&](auto& scanner, std::int64_t from) -> std::int64_t {
        const std::int64_t first = m_image.BlockIndexOf(from);
        for (std::int64_t block = first; block < m_image.NumBlocks(); ++block) {
            if (!inUse[static_cast<std::size_t>(block)]) continue;
            const auto event = scanner.From(block == first ? from : block * blockSize);
            if (event.hit) return event.pos;
        }
        return -1;
    };

    // FindFirst: the first valid header of the type decides alone.
    const auto matches = [&](int, const UnitHeader& header) { return MatchesType(header, type); };
    ListScanner<Image, decltype(matches)> firstScanner(m_image, matches);
    std::int64_t p = walk(firstScanner, 0);
    if (p == -1) return;
    if (!PassesLocationChecks(static_cast<int>(p))) {
        onPassedOver(static_cast<int>(p), true);
        return;
    }

    // FindNext from each position in turn; positions only grow, and a scanner
    // reads each slot once, so each header passed over is told once.
    const auto sound = [&](int q, const UnitHeader& header) {
        if (!MatchesType(header, type)) return false;
        if (PassesLocationChecks(q, header)) return true;
        onPassedOver(q, false);
        return false;
    };
    ListScanner<Image, decltype(sound)> nextScanner(m_image, sound);
    while (p != -1) {
        onUnit(static_cast<int>(p));
        const std::int64_t from = p + kUnitHeaderSize;
        p = m_image.BlockIndexOf(from) < m_image.NumBlocks() ? walk(nextScanner, from) : -1;
    }
}

// The chain's ids and positions, sorted by id and then position: the chain's
// positions only grow, so this keeps chain order within an id.
template <class T>
ElementIndex HeaderWalk<T>::IndexElements(int type) const {
    m_image.RequireLive();
    std::vector<std::pair<std::int64_t, std::int32_t>> chain;
    ElementIndex index;
    ForEachInChain(
        type, [&](int pos) { chain.emplace_back(m_image.UnitHeaderAt(pos)->GetId(), pos); },
        [&](int pos, bool first) {
            if (first) index.m_firstOfTypeDamaged = pos;
            else index.m_passedOver.emplace_back(m_image.UnitHeaderAt(pos)->GetId(), pos);
        });
    SortChainById(chain);
    std::ranges::sort(index.m_passedOver);

    index.m_stamp = m_image.ImageStamp();
    index.m_type = type;
    index.m_positions.reserve(chain.size());
    for (std::size_t k = 0; k < chain.size(); ++k) {
        if (k == 0 || chain[k].first != chain[k - 1].first) {
            index.m_ids.push_back(chain[k].first);
            index.m_firstOf.push_back(static_cast<std::int32_t>(k));
        }
        index.m_positions.push_back(chain[k].second);
    }
    index.m_firstOf.push_back(static_cast<std::int32_t>(chain.size()));
    return index;
}


template class HeaderWalk<FDI_TYPE_V2>;
template class HeaderWalk<FDI_TYPE_V5>;

}  // namespace Kestrom
