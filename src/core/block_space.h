// BlockSpace: the free space of one block, computed in this one place for the
// writer's room test, the free-space test and the analysis's block survey.
// Headers grow upward from the block's first byte and data downward from its
// BLOCK_INFO; what lies between the end of the header list and the data of the
// list's last header is free.
#pragma once

#include <algorithm>
#include <cstdint>

#include "core/fdi_image.h"
#include "core/header_list.h"

namespace Kestrom {

// A block whose free space is below this share of the block size is short of
// space; ValidateFreeSpace reports the first such block.
inline constexpr std::int64_t kFreeSpaceLinePercent = 40;

struct BlockSpace {
    std::int64_t blockStart = 0;
    std::int64_t blockSize = 0;
    ListEnd listEnd;             // where the block's own header list ends
    std::int64_t lastOffset = 0; // the Offset of the list's last header, in granules; 0 for an empty list
    std::int64_t dataLow = 0;    // where that header's data begins; the BLOCK_INFO for an empty list

    bool HasHeaders() const noexcept { return listEnd.pos != blockStart; }
    // The first empty slot, where a new header goes: none when the list reaches the BLOCK_INFO.
    bool HasEmptySlot() const noexcept { return listEnd.emptySlot; }
    // From the end of the header list to the data of its last header; none
    // when the list has no empty slot or that data lies over the list.
    std::int64_t FreeBytes() const noexcept { return HasEmptySlot() ? std::max<std::int64_t>(0, dataLow - listEnd.pos) : 0; }
    // The free-space test: a block without headers passes, one whose list
    // reaches its BLOCK_INFO fails, any other passes while at least
    // kFreeSpaceLinePercent of the block is free.
    bool HasEnoughFreeSpace() const noexcept {
        if (!HasEmptySlot()) return false;
        if (!HasHeaders()) return true;
        return FreeBytes() * 100 / blockSize >= kFreeSpaceLinePercent;
    }
    // The line that data reaching it leaves the block short of space, as a map draws it.
    std::int64_t FreeSpaceLine() const noexcept { return listEnd.pos + blockSize * kFreeSpaceLinePercent / 100; }
};

// The space of block `block` whose own header list ends at `listEnd`. The
// block's state is not looked at.
template <class T>
BlockSpace SpaceOfBlock(const FDIImage<T>& image, std::int64_t block, ListEnd listEnd) {
    BlockSpace space;
    space.blockSize = image.BlockBytes();
    space.blockStart = block * space.blockSize;
    space.listEnd = listEnd;
    space.dataLow = image.BlockInfoPosition(block);
    if (space.HasHeaders()) {
        // The list's last slot holds a header the walk read.
        const auto last = image.UnitHeaderAt(space.listEnd.pos - FDIImage<T>::kUnitHeaderSize);
        space.lastOffset = last ? last->GetOffset() : 0;
        space.dataLow -= image.UnitBytes(static_cast<std::uint64_t>(space.lastOffset));
    }
    return space;
}

// The same, its list walked (through `ends` when one is given).
template <class T>
BlockSpace SpaceOfBlock(const FDIImage<T>& image, std::int64_t block, ListEnds* ends = nullptr) {
    return SpaceOfBlock(image, block, OwnListEnd(image, block, ends));
}

}  // namespace Kestrom
