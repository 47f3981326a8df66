// What a written codeplug must read back as, and why it would not. A codeplug
// reads back as its blocks in stored order (those that fit one unit first), with
// blocks of one id that end up next to each other joined into one.
//
// Two ways to show it does. The full read-back locates the codeplug again the
// way the read-out does and compares every byte. The placement check starts
// from what the writer knows, where it put each element, and shows that the
// read-out would find each one there and cut the same pieces out of it: those
// bytes are the blocks' own, since the writer copied them there and no later
// write of its own overlaps them.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "codeplug/codeplug_blocks.h"
#include "codeplug/codeplug_types.h"
#include "codeplug/unit_cutting.h"

namespace Kestrom {

// Where the write-in put element k (0 the map, then unit k): its header slot,
// its data, and how many bytes it wrote there.
struct PlacedElement {
    std::int64_t header;
    std::int64_t data;
    std::size_t size;
};

// Whether the header slots and data the write-in wrote lie apart, each range
// written once. On an image whose header lists are damaged, a later insertion
// can be placed over an earlier one. Insertions fill a block's header list
// upwards and its data downwards, so ranges that keep to that within their
// blocks, headers below data, are apart without sorting them; any others are
// sorted and compared with their neighbours.
inline bool PlacementsApart(std::span<const PlacedElement> placed, std::int64_t headerSize, std::int64_t blockBytes) {
    struct BlockFill {
        std::int64_t headersEnd = -1;  // of the last header slot written
        std::int64_t dataStart = -1;   // of the last data written
    };
    std::vector<BlockFill> fills;
    const auto inOrder = [&] {
        for (const auto& element : placed) {
            const std::int64_t dataEnd = element.data + static_cast<std::int64_t>(element.size);
            if (element.header < 0 || element.data < 0) return false;
            // One division per element: the rest are compared with the block's bounds.
            const std::int64_t block = element.header / blockBytes;
            const std::int64_t blockStart = block * blockBytes;
            const std::int64_t blockEnd = blockStart + blockBytes;
            if (element.header + headerSize > blockEnd || element.data < blockStart || element.data >= blockEnd ||
                dataEnd - 1 < blockStart || dataEnd > blockEnd)
                return false;
            if (fills.size() <= static_cast<std::size_t>(block)) fills.resize(static_cast<std::size_t>(block) + 1);
            auto& fill = fills[static_cast<std::size_t>(block)];
            if (fill.headersEnd != -1 && (element.header < fill.headersEnd || dataEnd > fill.dataStart)) return false;
            if (element.header + headerSize > element.data) return false;
            fill = {element.header + headerSize, element.data};
        }
        // Each block's last data lies lowest and its last header highest.
        for (const auto& fill : fills)
            if (fill.headersEnd > fill.dataStart) return false;
        return true;
    };
    if (inOrder()) return true;
    std::vector<std::pair<std::int64_t, std::int64_t>> ranges;
    ranges.reserve(2 * placed.size());
    for (const auto& element : placed) {
        ranges.emplace_back(element.header, element.header + headerSize);
        ranges.emplace_back(element.data, element.data + static_cast<std::int64_t>(element.size));
    }
    std::ranges::sort(ranges);
    for (std::size_t k = 1; k < ranges.size(); ++k)
        if (ranges[k].first < ranges[k - 1].second) return false;
    return true;
}

// Whether the blocks located in the image are the planned units where the
// writer put them: in stored order, block by block, as many pieces as its
// units, each the image bytes that its unit's piece was copied to. The plan's
// pieces are themselves the blocks' bytes in stored order, one after the other.
template <class T, CodeplugBlocks Blocks>
bool LocatedAsPlaced(const Blocks& cpBlocks, std::span<const CodeplugUnitInPlace<T>> units,
                     std::span<const PlacedElement> placed, const std::uint8_t* image,
                     const LocatedCodeplugBlocks& readBack) {
    constexpr auto H = static_cast<std::int64_t>(kFixedHeaderSize<T>);
    const auto order = StoredBlockOrder<T>(cpBlocks);
    if (readBack.blocks.size() != order.size() || placed.size() != units.size() + 1) return false;
    std::size_t u = 0;
    for (std::size_t j = 0; j < order.size(); ++j) {
        const auto& [id, bytes] = cpBlocks[order[j]];
        const auto& read = readBack.blocks[j];
        if (read.id != id || read.size != bytes.size()) return false;
        std::size_t offset = 0;
        for (const auto piece : readBack.PiecesOf(read)) {
            if (u == units.size()) return false;
            const auto planned = units[u].piece;
            if (planned.size() != piece.size() || planned.data() != bytes.data() + offset) return false;
            if (!piece.empty() && piece.data() != image + placed[u + 1].data + H) return false;
            offset += piece.size();
            ++u;
        }
        if (offset != bytes.size()) return false;
    }
    return u == units.size();
}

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
