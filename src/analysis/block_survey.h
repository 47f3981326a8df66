// One block at a glance: its state, its header list and how much of it is free.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "analysis/header_slots.h"
#include "core/block_space.h"
#include "core/fdi_core.h"

namespace Kestrom::Analysis {

// A block whose free space is below the engine's line is reported.
using Kestrom::kFreeSpaceLinePercent;

struct BlockSurvey {
    std::int64_t index = 0;
    std::int64_t start = 0;  // image offset of the block's first byte
    std::int64_t size = 0;
    std::int64_t infoStart = 0;  // image offset of the block header, the block's last bytes
    std::optional<std::uint64_t> logicalNumber;  // none when erased
    std::string state;  // write, updating, erasing, recover or free
    bool inUse = false;  // valid and in BLOCK_STATUS_WRITE: the block the engine works with
    BlockSlots headers;  // empty unless in use
    // Free space, as the free-space test counts it (BlockSpace): from the end
    // of the header list to the start of the last header's data.
    std::int64_t freeStart = 0;
    std::int64_t freeBytes = 0;
    std::int64_t usedBytes = 0;
    double freePercent = 100.0;
    bool belowFreeSpaceLine = false;
    std::int64_t freeSpaceLine = 0;  // image offset: data reaching it leaves the block short of space
};

template <class T>
BlockSurvey SurveyBlock(const FDICore<T>& core, std::int64_t block) {
    const auto order = core.FDIByteOrder();
    BlockSurvey s;
    s.index = block;
    s.size = static_cast<std::int64_t>(core.BlockSize());
    s.start = block * s.size;
    s.infoStart = s.start + s.size - FDICore<T>::kBlockInfoSize;
    s.freeStart = s.start;
    s.freeBytes = s.size;
    s.freeSpaceLine = s.start + s.size * kFreeSpaceLinePercent / 100;
    const auto info = core.Flash().BlockInfoOf(block);
    if (!info) return s;
    const std::uint64_t number = info->GetLogicalBlockNum(order);
    if (number != T::kErasedLogicalBlockNum) s.logicalNumber = number;
    const char* state = info->IsValid(order) ? DataBlockStateName(*info, order) : nullptr;
    s.state = state ? state : "free";
    s.inUse = info->IsInUse(order);
    if (!s.inUse) return s;

    s.headers = SlotsOfBlock(core, block);
    const auto space = SpaceOfBlock(core.Flash(), block, ListEnd{s.headers.listEnd, s.headers.terminated});
    s.freeStart = space.listEnd.pos;
    s.freeBytes = space.FreeBytes();
    s.usedBytes = s.size - s.freeBytes;
    s.freePercent = 100.0 * static_cast<double>(s.freeBytes) / static_cast<double>(s.size);
    s.belowFreeSpaceLine = !space.HasEnoughFreeSpace();
    s.freeSpaceLine = space.FreeSpaceLine();
    return s;
}

template <class T>
std::vector<BlockSurvey> SurveyBlocks(const FDICore<T>& core) {
    std::vector<BlockSurvey> blocks;
    for (std::int64_t b = 0; b < static_cast<std::int64_t>(core.Blocks()); ++b) blocks.push_back(SurveyBlock(core, b));
    return blocks;
}

}  // namespace Kestrom::Analysis
