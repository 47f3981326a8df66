// What a written codeplug must read back as, and why it would not. A codeplug
// reads back as its blocks in stored order (those that fit one unit first), with
// blocks of one id that end up next to each other joined into one.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "codeplug/codeplug_blocks.h"
#include "codeplug/codeplug_types.h"
#include "codeplug/unit_cutting.h"

namespace Kestrom {

// "0x5452 (RT)": the id as a number, and as its two characters when both print.
inline std::string DescribeBlockId(std::uint16_t id) {
    char text[16];
    const int low = id & 0xFF;
    const int high = id >> 8;
    const bool printable = low > 0x20 && low < 0x7F && high > 0x20 && high < 0x7F;
    if (printable)
        std::snprintf(text, sizeof text, "0x%04X (%c%c)", id, low, high);
    else
        std::snprintf(text, sizeof text, "0x%04X", id);
    return text;
}

struct ReadBackMismatch {
    std::size_t position;  // in the list that should read back
    std::uint16_t id;      // of the block expected there, or of an unexpected extra one
    bool extra;            // read back beyond the end of what was written
};

// Whether two lists of byte pieces hold the same bytes one after the other.
template <class Left, class Right>
bool SameBytesInPieces(const Left& left, const Right& right) {
    auto l = left.begin();
    auto r = right.begin();
    std::span<const std::uint8_t> lp, rp;
    for (;;) {
        while (lp.empty() && l != left.end()) lp = *l++;
        while (rp.empty() && r != right.end()) rp = *r++;
        if (lp.empty() || rp.empty()) return lp.empty() && rp.empty();
        const std::size_t n = std::min(lp.size(), rp.size());
        if (!std::equal(lp.begin(), lp.begin() + static_cast<std::ptrdiff_t>(n), rp.begin())) return false;
        lp = lp.subspan(n);
        rp = rp.subspan(n);
    }
}

// The first block of the read-back that differs from what was written.
template <class T, CodeplugBlocks Blocks>
std::optional<ReadBackMismatch> FindFirstMismatch(const Blocks& cpBlocks,
                                                  const LocatedCodeplugBlocks& readBack) {
    const auto order = StoredBlockOrder<T>(cpBlocks);
    std::vector<std::span<const std::uint8_t>> written;
    std::size_t position = 0;
    for (std::size_t j = 0; j < order.size(); ++position) {
        // The run of blocks j to end - 1 has one id and reads back as one block.
        const std::uint16_t id = cpBlocks[order[j]].first;
        std::size_t end = j;
        std::size_t joinedLength = 0;
        written.clear();
        for (; end < order.size() && cpBlocks[order[end]].first == id; ++end) {
            joinedLength += cpBlocks[order[end]].second.size();
            written.emplace_back(cpBlocks[order[end]].second);
        }
        const auto* read = position < readBack.blocks.size() ? &readBack.blocks[position] : nullptr;
        const bool same = read != nullptr && read->id == id && read->size == joinedLength
                          && SameBytesInPieces(written, readBack.PiecesOf(*read));
        if (!same) return ReadBackMismatch{position, id, false};
        j = end;
    }
    if (position < readBack.blocks.size()) return ReadBackMismatch{position, readBack.blocks[position].id, true};
    return std::nullopt;
}

// Why a codeplug that failed its read-back would not read back, for the
// exception's message: the known causes first, then the first block that differs.
template <class T, CodeplugBlocks Blocks>
std::string DescribeReadBackFailure(const Blocks& cpBlocks,
                                    std::optional<std::uint64_t> clashingElementId,
                                    const std::optional<ReadBackMismatch>& mismatch,
                                    const std::string& readOutFailure) {
    const auto order = StoredBlockOrder<T>(cpBlocks);
    const auto rt = std::find_if(order.begin(), order.end(), [&](std::size_t i) { return cpBlocks[i].first == kRtBlockId; });
    if (!cpBlocks.empty() && rt == order.end())
        return "the codeplug has no block " + DescribeBlockId(kRtBlockId) +
               ", without which its map records cannot be located when it is read";
    if (clashingElementId)
        return "the image already holds a type-0 element with id " + std::to_string(*clashingElementId) +
               ", which this codeplug uses; an element stored twice cannot be read";
    const auto multiUnit = std::find_if(order.begin(), rt, [&](std::size_t i) {
        return !FitsOneCodeplugUnit<T>(cpBlocks[i].second.size());
    });
    if (multiUnit != rt)
        return "block " + DescribeBlockId(cpBlocks[*multiUnit].first) + " is cut into several codeplug units and is stored before block " +
               DescribeBlockId(kRtBlockId) + ", where the map records cannot be located when the codeplug is read";

    std::string text = "the written codeplug would not read back";
    if (mismatch && mismatch->extra)
        text += ": reading it gives an unexpected block " + DescribeBlockId(mismatch->id) + " at position " +
                std::to_string(mismatch->position + 1);
    else if (mismatch)
        text += ": block " + DescribeBlockId(mismatch->id) + " at position " + std::to_string(mismatch->position + 1) +
                " of the stored order is the first that differs";
    if (!readOutFailure.empty()) text += " (reading it back failed: " + readOutFailure + ")";
    return text;
}

}  // namespace Kestrom
