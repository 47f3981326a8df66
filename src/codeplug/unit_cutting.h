// The first steps of the write-in: cutting codeplug blocks into codeplug units,
// putting the blocks of one unit first, and filling the units' fixed headers.
// The units come in two kinds: copied out into vectors of their own
// (BreakdownCodeplugBlock, FlatCodeplugUnitList), or left in place, a fixed
// header and a view of the piece of the block (PlanCodeplugUnitsInPlace), which
// the write-in inserts into the image without copying them first. Both follow
// one cutting rule and one header rule.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "codeplug/codeplug_types.h"
#include "codeplug/unit_checksum.h"

namespace Kestrom {

// Whether a block of n bytes fits one codeplug unit with its fixed header.
template <class T>
constexpr bool FitsOneCodeplugUnit(std::uint64_t n) noexcept {
    return n <= kMaxCodeplugUnitBytes - kFixedHeaderSize<T>;
}

// Calls onPiece(piece) for each piece a block is cut into, in order: the whole
// block if it fits one unit, otherwise pieces of 856 bytes with the rest in the
// last. A block without bytes is one empty piece.
template <class T, class OnPiece>
void ForEachCodeplugPiece(std::span<const std::uint8_t> bytes, OnPiece&& onPiece) {
    const std::size_t piece = FitsOneCodeplugUnit<T>(bytes.size()) ? bytes.size() : kCodeplugPieceBytes;
    std::size_t start = 0;
    do {
        const std::size_t length = std::min(piece, bytes.size() - start);
        onPiece(bytes.subspan(start, length));
        start += length;
    } while (start < bytes.size());
}

template <class T>
std::size_t CodeplugPieceCount(std::size_t n) noexcept {
    return FitsOneCodeplugUnit<T>(n) ? 1 : (n + kCodeplugPieceBytes - 1) / kCodeplugPieceBytes;
}

// The fixed header of unit `indexOfUnit` (from 1) of `numOfUnits` of block `id`,
// with `dataSize` data bytes, all but its checksum. The caller gives a whole header.
template <class T>
void FillFixedUnitHeader(std::span<std::uint8_t> header, std::uint16_t id, std::uint64_t numOfUnits,
                         std::uint64_t indexOfUnit, std::uint64_t dataSize, ByteOrder byteOrder) {
    const auto view = *ViewAt<CPFixedUnitHeader<T>>(header, 0, byteOrder);
    view.SetID(id);
    view.SetNumOfUnits(numOfUnits);
    view.SetIndexOfUnit(indexOfUnit);
    view.SetUnitDataSize(dataSize);
}

template <class T>
void SetFixedUnitChecksum(std::span<std::uint8_t> header, std::span<const std::uint8_t> data, ByteOrder byteOrder) {
    ViewAt<CPFixedUnitHeader<T>>(header, 0, byteOrder)->SetChecksum(CalcUnitDataCheckSum(data));
}

// Each block becomes one unit if it fits, otherwise units of 856 data bytes with
// the rest in the last. A unit's header bytes are left 0 for FlatCodeplugUnitList.
template <class T>
CodeplugUnitLists BreakdownCodeplugBlock(std::span<const CodeplugBlock> cpDataBlocks) {
    constexpr auto H = static_cast<std::size_t>(kFixedHeaderSize<T>);
    CodeplugUnitLists codeplugUnitList;
    codeplugUnitList.reserve(cpDataBlocks.size());
    for (const auto& [id, bytes] : cpDataBlocks) {
        std::vector<CodeplugUnit> units;
        units.reserve(CodeplugPieceCount<T>(bytes.size()));
        ForEachCodeplugPiece<T>(bytes, [&](std::span<const std::uint8_t> piece) {
            // Zeros for the header, then the piece: each byte written once.
            CodeplugUnit unit;
            unit.reserve(H + piece.size());
            unit.resize(H, 0);
            unit.insert(unit.end(), piece.begin(), piece.end());
            units.push_back(std::move(unit));
        });
        codeplugUnitList.emplace_back(id, std::move(units));
    }
    return codeplugUnitList;
}

// Blocks of at most one unit first, then the others, each group in given order.
inline CodeplugUnitLists ArrangeCodeplugUnitList(CodeplugUnitLists codeplugUnitList) {
    std::stable_partition(codeplugUnitList.begin(), codeplugUnitList.end(),
                          [](const auto& block) { return block.second.size() <= 1; });
    return codeplugUnitList;
}

// All units in order, their fixed headers filled in.
template <class T>
CodeplugUnits FlatCodeplugUnitList(CodeplugUnitLists codeplugUnitList, ByteOrder byteOrder) {
    constexpr auto H = static_cast<std::size_t>(kFixedHeaderSize<T>);
    CodeplugUnits codeplugUnites;
    std::size_t total = 0;
    for (const auto& block : codeplugUnitList) total += block.second.size();
    codeplugUnites.reserve(total);
    for (auto& [id, units] : codeplugUnitList) {
        std::uint64_t indexOfUnit = 1;
        for (auto& unit : units) {
            const std::span<std::uint8_t> bytes(unit);  // every unit holds its header
            FillFixedUnitHeader<T>(bytes.first(H), id, units.size(), indexOfUnit++, bytes.size() - H, byteOrder);
            SetFixedUnitChecksum<T>(bytes.first(H), bytes.subspan(H), byteOrder);
            codeplugUnites.push_back(std::move(unit));
        }
    }
    return codeplugUnites;
}

// Indexes into cpBlocks in the order the write-in stores the blocks: the order
// ArrangeCodeplugUnitList gives their unit lists.
template <class T, CodeplugBlocks Blocks>
std::vector<std::size_t> StoredBlockOrder(const Blocks& cpBlocks) {
    std::vector<std::size_t> order(cpBlocks.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_partition(order.begin(), order.end(),
                          [&](std::size_t i) { return FitsOneCodeplugUnit<T>(cpBlocks[i].second.size()); });
    return order;
}

// A codeplug unit left in place: its fixed header, and its piece where the
// caller's block holds it. It reads like a unit vector: its size, and its bytes
// by position; but its checksum is only worked out as it is inserted
// (WithUnitPieces), when its piece is read anyway, and reads 0 until then.
template <class T>
struct CodeplugUnitInPlace {
    std::array<std::uint8_t, kFixedHeaderSize<T>> header{};
    std::span<const std::uint8_t> piece;

    std::size_t size() const noexcept { return header.size() + piece.size(); }
    std::uint8_t operator[](std::size_t i) const noexcept {
        return i < header.size() ? header[i] : piece[i - header.size()];
    }
};

// The units FlatCodeplugUnitList(ArrangeCodeplugUnitList(BreakdownCodeplugBlock(
// cpBlocks))) gives, left in place: they view cpBlocks, which must outlive them.
template <class T, CodeplugBlocks Blocks>
std::vector<CodeplugUnitInPlace<T>> PlanCodeplugUnitsInPlace(const Blocks& cpBlocks, ByteOrder byteOrder) {
    std::size_t total = 0;
    for (const auto& block : cpBlocks) total += CodeplugPieceCount<T>(block.second.size());
    std::vector<CodeplugUnitInPlace<T>> units;
    units.reserve(total);
    for (const std::size_t i : StoredBlockOrder<T>(cpBlocks)) {
        const std::uint16_t id = cpBlocks[i].first;
        const std::span<const std::uint8_t> bytes(cpBlocks[i].second);
        const std::size_t count = CodeplugPieceCount<T>(bytes.size());
        std::uint64_t indexOfUnit = 1;
        ForEachCodeplugPiece<T>(bytes, [&](std::span<const std::uint8_t> piece) {
            CodeplugUnitInPlace<T> unit;
            unit.piece = piece;
            FillFixedUnitHeader<T>(unit.header, id, count, indexOfUnit++, piece.size(), byteOrder);
            units.push_back(unit);
        });
    }
    return units;
}

// Calls use(pieces) with the unit's whole bytes as the pieces an insertion gathers.
template <class Use>
void WithUnitPieces(const CodeplugUnit& unit, ByteOrder, Use&& use) {
    const std::span<const std::uint8_t> bytes(unit);
    use(std::span(&bytes, 1));
}
template <class T, class Use>
void WithUnitPieces(const CodeplugUnitInPlace<T>& unit, ByteOrder byteOrder, Use&& use) {
    auto header = unit.header;
    SetFixedUnitChecksum<T>(header, unit.piece, byteOrder);
    const std::array<std::span<const std::uint8_t>, 2> pieces{header, unit.piece};
    use(std::span(pieces));
}

}  // namespace Kestrom
