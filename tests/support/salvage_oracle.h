// The salvage oracle: where a codeplug written by the library lies in its
// image, and whether a salvage of a damaged copy keeps the three promises.
//  1. Every block none of whose units, unit headers, earlier unit headers in
//     the same list or flash block headers changed is recovered intact and
//     byte for byte, under its written id or, where its map record changed,
//     the one the record now gives (the map names the block).
//  2. No block is reported intact with bytes other than those written.
//  3. A block is reported partial or lost only if one of its units or their
//     headers (as in 1), its map record or the map's header changed.
// Shared by the oracle test and the salvage fuzz harness. Blocks are told
// apart by their first codeplug unit, so the codeplug's blocks may share no
// run of units: write it with distinct block ids.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include <fdipack/fdipack.h>

#include "codeplug/unit_cutting.h"
#include "core/fdi_core.h"

namespace fdipack_test {

// Bytes [start, end) of an image.
struct ImageRange {
    std::int64_t start = 0;
    std::int64_t end = 0;
    bool Holds(std::int64_t pos) const { return pos >= start && pos < end; }
};

template <class T>
using CodeplugFormatFor =
    std::conditional_t<T::kVersion == Kestrom::FDIVersion::V2x, Kestrom::CP_FORMAT_TYPE_V2, Kestrom::CP_FORMAT_TYPE_V5>;

// Where elements 0 (the map) to `units` of type 0 lie in an undamaged image.
template <class T>
struct CodeplugLayout {
    using Core = Kestrom::FDICore<T>;
    static constexpr std::int64_t kRecord = T::kVersion == Kestrom::FDIVersion::V2x ? 8 : 12;

    std::int64_t units = 0;
    std::int64_t blockSize = 0;
    std::vector<std::int64_t> slots;  // the unit header of element k
    std::vector<ImageRange> data;     // its data, whole granules

    CodeplugLayout(std::span<const std::uint8_t> image, Kestrom::ByteOrder order, std::int64_t unitCount)
        : units(unitCount) {
        const Core core(image, order);
        blockSize = static_cast<std::int64_t>(core.BlockSize());
        const auto index = core.Walk().IndexElements(0);
        for (std::int64_t k = 0; k <= units; ++k) {
            const std::int64_t slot = index.PositionsOf(k)[0];
            const std::int64_t loc = core.CalculateLocation(static_cast<int>(slot));
            slots.push_back(slot);
            data.push_back({loc, loc + static_cast<std::int64_t>(core.Flash().UnitHeaderAt(slot)->GetSize(order)) *
                                           core.UnitGranularity()});
        }
    }

    // The map's length field, unit sizes and FF FF.
    ImageRange MapHeader() const { return {data[0].start, data[0].start + 4 + 2 * units}; }
    // Map record r, from 0.
    ImageRange Record(std::int64_t r) const { return {MapHeader().end + kRecord * r, MapHeader().end + kRecord * (r + 1)}; }
    // The entry of unit k in the map's size list.
    std::int64_t ListedSize(std::int64_t k) const { return data[0].start + 2 * k; }
    std::int64_t FlashBlockOf(std::int64_t k) const { return slots[static_cast<std::size_t>(k)] / blockSize; }
};

struct WrittenBlock {
    std::uint16_t id = 0;
    std::uint64_t firstUnit = 0;
    std::uint64_t unitCount = 0;
    Kestrom::ByteVector bytes;
    std::vector<ImageRange> own;  // changes here may cost it (promise 1)
    ImageRange record;
};

struct WrittenCodeplug {
    std::vector<WrittenBlock> blocks;
    ImageRange mapHeader;
};

// The codeplug `blocks` as the library wrote it into `image`.
template <class T>
WrittenCodeplug LocateWrittenCodeplug(std::span<const std::uint8_t> image, Kestrom::ByteOrder order,
                                      const Kestrom::CodeplugBlockList& blocks) {
    using CP = CodeplugFormatFor<T>;
    const auto stored = Kestrom::StoredBlockOrder<CP>(blocks);
    std::int64_t units = 0;
    for (const auto& block : blocks) units += static_cast<std::int64_t>(Kestrom::CodeplugPieceCount<CP>(block.second.size()));
    const CodeplugLayout<T> layout(image, order, units);

    WrittenCodeplug written;
    written.mapHeader = layout.MapHeader();
    std::uint64_t first = 1;
    for (std::size_t r = 0; r < stored.size(); ++r) {
        const auto& [id, bytes] = blocks[stored[r]];
        WrittenBlock block{id, first, Kestrom::CodeplugPieceCount<CP>(bytes.size()), bytes, {},
                           layout.Record(static_cast<std::int64_t>(r))};
        for (std::uint64_t k = first; k < first + block.unitCount; ++k) {
            const std::int64_t slot = layout.slots[k];
            const std::int64_t flashBlock = slot / layout.blockSize * layout.blockSize;
            block.own.push_back(layout.data[k]);
            block.own.push_back({flashBlock, slot + CodeplugLayout<T>::Core::kUnitHeaderSize});
            block.own.push_back({flashBlock + layout.blockSize - 16, flashBlock + layout.blockSize});
        }
        first += block.unitCount;
        written.blocks.push_back(std::move(block));
    }
    return written;
}

inline bool Touched(const WrittenCodeplug& codeplug, const WrittenBlock& block, std::span<const std::int64_t> changed,
                    bool withMap) {
    return std::any_of(changed.begin(), changed.end(), [&](std::int64_t pos) {
        const bool own = std::any_of(block.own.begin(), block.own.end(), [&](const ImageRange& r) { return r.Holds(pos); });
        return own || (withMap && (block.record.Holds(pos) || codeplug.mapHeader.Holds(pos)));
    });
}

// The first broken promise of a salvage of the image with the bytes at
// `changed` altered; empty when it keeps all three.
inline std::string SalvageViolation(const WrittenCodeplug& codeplug, const Kestrom::SalvageResult& result,
                                    std::span<const std::int64_t> changed) {
    const auto at = [&](std::uint64_t firstUnit) -> const WrittenBlock* {
        for (const auto& block : codeplug.blocks)
            if (block.firstUnit == firstUnit) return &block;
        return nullptr;
    };
    for (const auto& written : codeplug.blocks) {
        if (Touched(codeplug, written, changed, false)) continue;
        const std::string name = "the untouched block at unit " + std::to_string(written.firstUnit);
        const auto found = std::find_if(result.blocks.begin(), result.blocks.end(),
                                        [&](const Kestrom::SalvagedBlock& b) { return b.firstUnit == written.firstUnit; });
        if (found == result.blocks.end()) return name + " is missing";
        if (found->status != Kestrom::SalvageStatus::Intact) return name + " is not reported intact";
        const bool recordChanged =
            std::any_of(changed.begin(), changed.end(), [&](std::int64_t pos) { return written.record.Holds(pos); });
        if ((found->id != written.id && !recordChanged) || found->unitCount != written.unitCount ||
            found->bytes != written.bytes)
            return name + " differs from what was written";
    }
    for (const auto& block : result.blocks) {
        const std::string name = "the block reported at unit " + std::to_string(block.firstUnit);
        if (block.status == Kestrom::SalvageStatus::Intact) {
            const auto* written = at(block.firstUnit);
            if (written == nullptr) return name + " intact was never written";
            if (block.bytes != written->bytes) return name + " intact differs from what was written";
            continue;
        }
        const bool touched = std::any_of(codeplug.blocks.begin(), codeplug.blocks.end(), [&](const WrittenBlock& w) {
            const bool shares = w.firstUnit < block.firstUnit + block.unitCount && block.firstUnit < w.firstUnit + w.unitCount;
            return shares && Touched(codeplug, w, changed, true);
        });
        if (!touched) return name + " as damaged has no change in its units, its map record or the map's header";
    }
    return {};
}

}  // namespace fdipack_test
