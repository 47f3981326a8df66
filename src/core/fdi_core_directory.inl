// FDICore<T>: the unit directory walk. The engine keeps no directory; every
// question about the units of an image is answered by walking the headers
// stored in it, block by block from block 0, header by header from each
// block's first byte, over the blocks in use only.
#include <algorithm>
#include <array>
#include <bit>

#include "core/fdi_core.h"

namespace Kestrom {

template <class T>
std::int64_t FDICore<T>::BlockBytes() const noexcept {
    return static_cast<std::int64_t>(std::min<std::uint64_t>(m_blockSize, kMaxImageBytes));
}

template <class T>
std::int64_t FDICore<T>::GranuleBytes() const noexcept {
    return static_cast<std::int64_t>(std::min<std::uint64_t>(m_unitGranularity, kMaxImageBytes));
}

template <class T>
std::int64_t FDICore<T>::NumBlocks() const noexcept {
    return static_cast<std::int64_t>(std::min<std::uint64_t>(m_numOfBlocks, kMaxImageBytes));
}

namespace {
// Without std::has_single_bit, which is a library call where the target has no
// population count instruction.
constexpr bool IsPowerOfTwo(std::int64_t n) noexcept { return n > 0 && (n & (n - 1)) == 0; }
}  // namespace

// Block sizes and granularities are powers of two, but for created images,
// which may carry any; then, as for negative numbers, the division stands.
template <class T>
std::int64_t FDICore<T>::BlockIndexOf(std::int64_t pos) const noexcept {
    const std::int64_t blockSize = BlockBytes();
    if (pos >= 0 && IsPowerOfTwo(blockSize))
        return pos >> std::countr_zero(static_cast<std::uint64_t>(blockSize));
    return pos / blockSize;
}

template <class T>
std::int64_t FDICore<T>::GranulesIn(std::int64_t bytes) const noexcept {
    const std::int64_t granule = GranuleBytes();
    if (bytes >= 0 && IsPowerOfTwo(granule))
        return bytes >> std::countr_zero(static_cast<std::uint64_t>(granule));
    return bytes / granule;
}

// A header is read only while it and the slot after it end before the last
// BLOCK_INFO of the image: p + H < L - 16 - H.
template <class T>
std::int64_t FDICore<T>::HeaderWalkBound() const noexcept {
    return DataLength() - kBlockInfoSize - 2 * kUnitHeaderSize;
}

template <class T>
std::int64_t FDICore<T>::LogicalBlockOf(std::int64_t pos) const {
    const auto info = BlockInfoOf(BlockIndexOf(pos));
    return info ? info->GetLogicalBlockNum() : -1;
}

template <class T>
bool FDICore<T>::MatchesType(const UnitHeader& header, int object_type) const {
    return header.IsValid() &&
           (object_type == ANY_OBJECT_TYPE ||
            header.GetType() == object_type);
}

// A block's list ends at its first empty header or at the image-wide bound;
// a list without an empty slot runs on past its BLOCK_INFO until one of the
// two holds. The next block is then walked from its own first byte.
template <class T>
template <class Visit>
int FDICore<T>::WalkHeadersFrom(std::int64_t from, Visit&& visit) const {
    if (from < 0) return -1;
    const std::int64_t blockSize = BlockBytes();
    const std::int64_t bound = HeaderWalkBound();
    const std::int64_t firstBlock = BlockIndexOf(from);
    for (std::int64_t block = firstBlock; block < NumBlocks(); ++block) {
        if (!IsBlockInUse(block)) continue;
        for (std::int64_t p = block == firstBlock ? from : block * blockSize; p < bound; p += kUnitHeaderSize) {
            const auto header = UnitHeaderAt(p);
            if (!header || header->IsEmpty()) break;
            if (visit(static_cast<int>(p), *header)) return static_cast<int>(p);
        }
    }
    return -1;
}

template <class T>
template <class OnId>
void FDICore<T>::ForEachUsedId(int type, OnId&& onId) const {
    WalkHeadersFrom(0, [&](int, const UnitHeader& header) {
        if (header.IsValid() && header.GetType() == type)
            onId(header.GetId());
        return false;
    });
}

// The data of a unit starts Offset granularity units below the BLOCK_INFO of
// the block that holds its header. A result outside the image is none.
template <class T>
int FDICore<T>::CalculateLocation(int unit_header) const {
    if (unit_header < 0 || unit_header >= DataLength()) return -1;
    const auto header = UnitHeaderAt(unit_header);
    return header ? DataLocationOf(unit_header, *header) : -1;
}

template <class T>
int FDICore<T>::DataLocationOf(std::int64_t unit_header, const UnitHeader& header) const {
    const std::int64_t blockSize = BlockBytes();
    const std::int64_t blockStart = BlockIndexOf(unit_header) * blockSize;
    const std::int64_t data = blockStart + blockSize - kBlockInfoSize - UnitBytes(header.GetOffset());
    if (data < 0 || data >= DataLength()) return -1;
    return static_cast<int>(data);
}

// The unit's data lies inside its block below the header and the slot after
// it, and inside the image.
template <class T>
bool FDICore<T>::PassesLocationChecks(int unit_header) const {
    return LocationCheck(unit_header) == LocationFault::None;
}

template <class T>
bool FDICore<T>::PassesLocationChecks(std::int64_t unit_header, const UnitHeader& header) const {
    return LocationCheck(unit_header, header) == LocationFault::None;
}

template <class T>
LocationFault FDICore<T>::LocationCheck(int unit_header) const {
    const auto header = UnitHeaderAt(unit_header);
    return header ? LocationCheck(unit_header, *header) : LocationFault::HeaderOutsideImage;
}

template <class T>
LocationFault FDICore<T>::LocationCheck(std::int64_t unit_header, const UnitHeader& header) const {
    const std::int64_t offset = header.GetOffset();
    const std::int64_t maxOffset = GranulesIn(BlockBytes() - kBlockInfoSize - 2 * kUnitHeaderSize);
    if (offset < 1) return LocationFault::OffsetZero;
    if (offset > maxOffset) return LocationFault::OffsetPastBlock;
    const auto size = header.GetDataSize();
    if (size < 1) return LocationFault::SizeZero;
    const std::int64_t data = DataLocationOf(unit_header, header);
    if (data < unit_header + 2 * kUnitHeaderSize) return LocationFault::DataOverHeaderList;
    if (data + UnitBytes(size) > DataLength()) return LocationFault::DataPastImageEnd;
    return LocationFault::None;
}

// The first valid header of the type decides alone: if it is damaged, nothing is found.
template <class T>
int FDICore<T>::FindFirst(int object_type) const {
    const int first = WalkHeadersFrom(0, [&](int, const UnitHeader& header) { return MatchesType(header, object_type); });
    return first != -1 && PassesLocationChecks(first) ? first : -1;
}

// Unlike FindFirst, looks past damaged headers.
template <class T>
int FDICore<T>::FindNext(int object_type, int unit_header) const {
    if (unit_header < 0 || unit_header > DataLength()) return -1;
    const std::int64_t from = std::int64_t{unit_header} + kUnitHeaderSize;
    if (BlockIndexOf(from) >= NumBlocks()) return -1;
    return WalkHeadersFrom(from, [&](int p, const UnitHeader& header) {
        return MatchesType(header, object_type) && PassesLocationChecks(p, header);
    });
}

template <class T>
int FDICore<T>::FindLogicalBlock(int logical_block) const {
    for (std::int64_t block = 0; block < NumBlocks(); ++block) {
        const auto info = BlockInfoOf(block);
        if (info && info->IsInUse() &&
            info->GetLogicalBlockNum() == logical_block)
            return static_cast<int>(block * BlockBytes());
    }
    return -1;
}

template <class T>
std::vector<std::uint64_t> FDICore<T>::FindAllUsedIds(int type) const {
    std::vector<std::uint64_t> ids;
    ForEachUsedId(type, [&](std::uint64_t id) { ids.push_back(id); });
    return ids;
}

// The bitmap holds the same ids as the list, which a header list that runs on
// into later blocks fills with the same headers again and again: here each
// header slot is read once. The walk of a block ends where the walk of an
// earlier block along the same slots (positions alike modulo H) ended, if it
// gets there, since where a walk ends does not depend on where it started;
// such a walk finds nothing new and is not made.
template <class T>
bool FDICore<T>::FindAllUsedIds(std::span<std::uint8_t, 8192> unit_ids, int type) const {
    const std::int64_t bound = HeaderWalkBound();
    std::array<std::int64_t, kUnitHeaderSize> walkedTo;
    walkedTo.fill(-1);
    for (std::int64_t block = 0; block < NumBlocks(); ++block) {
        if (!IsBlockInUse(block)) continue;
        std::int64_t p = block * BlockBytes();
        auto& end = walkedTo[static_cast<std::size_t>(p % kUnitHeaderSize)];
        if (p <= end) continue;
        for (; p < bound; p += kUnitHeaderSize) {
            const auto header = UnitHeaderAt(p);
            if (!header || header->IsEmpty()) break;
            if (header->IsValid() && header->GetType() == type) {
                const auto id = header->GetId();
                unit_ids[static_cast<std::size_t>(id / 8)] |= static_cast<std::uint8_t>(1u << (id % 8));
            }
        }
        end = p;
    }
    return true;
}

// The lowest id no valid header of the type uses; 65535 when every id is used.
template <class T>
int FDICore<T>::FindFirstAvailableId(int type) const {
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

}  // namespace Kestrom
