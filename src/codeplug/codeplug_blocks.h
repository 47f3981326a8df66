// The last step of the read-out: joining the data of each map record's units
// into one codeplug block. It is done in two parts: locating each block's pieces
// (each unit's data, wherever the unit's bytes lie) and joining them. The
// read-out joins; the write-in's verification compares the pieces with what it
// wrote, without joining.
#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include <fdipack/fdi_errors.h>

#include "codeplug/codeplug_types.h"

namespace Kestrom {

// The blocks of a codeplug as the map describes them: per map record, its block
// id and the data of its units as views, in order.
struct LocatedCodeplugBlocks {
    struct Block {
        std::uint16_t id;
        std::size_t firstPiece;  // into pieces
        std::size_t pieceCount;
        std::size_t size;  // bytes in all its pieces
    };
    std::vector<Block> blocks;
    std::vector<std::span<const std::uint8_t>> pieces;

    std::span<const std::span<const std::uint8_t>> PiecesOf(const Block& block) const {
        return std::span(pieces).subspan(block.firstPiece, block.pieceCount);
    }
};

// Per map record, in map order: the record's block id and its units' data, each
// unit's data being the listed number of bytes behind its fixed header. A record
// whose units hold no data gives an empty block. A unit shorter than its header
// plus its listed size is a damaged codeplug (CodeplugFailure): nothing is read
// past the bytes that were fetched. Units is a list of the units' bytes: byte
// vectors, or views of the image; the result views them.
template <class T, class Units>
LocatedCodeplugBlocks LocateCodeplugBlocks(const Units& codeplugUnitDatas, const CodeplugMapRecords<T>& cpBlockMaps,
                                           const CodeplugUnitSizes& cpUnitSizes, ByteOrder byteOrder) {
    constexpr auto H = static_cast<std::int64_t>(kFixedHeaderSize<T>);
    const std::uint64_t n = cpUnitSizes.empty() ? 0 : cpUnitSizes.size() - 1;
    LocatedCodeplugBlocks located;
    located.blocks.reserve(cpBlockMaps.size());
    for (auto record : cpBlockMaps) {
        const CPBlockMap<T> map{std::span(record), byteOrder};
        const std::uint64_t first = map.GetCodeplugMapStrUnit1Id();
        const std::uint64_t count = map.GetCodeplugMapStrNumOfUnits();
        if (count > 0 && (first == 0 || first + count - 1 > n || first + count - 1 > codeplugUnitDatas.size()))
            throw std::out_of_range("cpBlockMaps: a map record names codeplug units " + std::to_string(first) +
                                    " to " + std::to_string(first + count - 1) + " of " + std::to_string(n));

        // count is at most the number of units, checked above.
        LocatedCodeplugBlocks::Block block{map.GetCodeplugMapId(), located.pieces.size(), static_cast<std::size_t>(count), 0};
        for (std::uint64_t k = first; k < first + count; ++k) {
            const auto data = BytesAt(std::span<const std::uint8_t>(codeplugUnitDatas[k - 1]), H, cpUnitSizes[k]);
            if (!data)
                throw FDIException(FDIErrorCodes::CodeplugFailure,
                                   "codeplug unit " + std::to_string(k) + " holds fewer bytes than its fixed header and its listed size of " +
                                       std::to_string(cpUnitSizes[k]));
            located.pieces.push_back(*data);
            block.size += data->size();
        }
        located.blocks.push_back(block);
    }
    return located;
}

// One pair per located block: its id and its pieces one after the other.
inline CodeplugBlockList JoinCodeplugBlocks(const LocatedCodeplugBlocks& located) {
    CodeplugBlockList blocks;
    blocks.reserve(located.blocks.size());
    for (const auto& block : located.blocks) {
        ByteVector bytes;
        bytes.reserve(block.size);
        for (const auto piece : located.PiecesOf(block)) bytes.insert(bytes.end(), piece.begin(), piece.end());
        blocks.emplace_back(block.id, std::move(bytes));
    }
    return blocks;
}

template <class T, class Units>
CodeplugBlockList BuildCodeplugBlockData(const Units& codeplugUnitDatas, const CodeplugMapRecords<T>& cpBlockMaps,
                                         const CodeplugUnitSizes& cpUnitSizes, ByteOrder byteOrder) {
    return JoinCodeplugBlocks(LocateCodeplugBlocks<T>(codeplugUnitDatas, cpBlockMaps, cpUnitSizes, byteOrder));
}

}  // namespace Kestrom
