// The first steps of the write-in: cutting codeplug blocks into codeplug units,
// putting the blocks of one unit first, and filling the units' fixed headers.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <utility>

#include "codeplug/codeplug_types.h"
#include "codeplug/unit_checksum.h"

namespace Kestrom {

// Whether a block of n bytes fits one codeplug unit with its fixed header.
template <class T>
constexpr bool FitsOneCodeplugUnit(std::uint64_t n) noexcept {
    return n <= kMaxCodeplugUnitBytes - kFixedHeaderSize<T>;
}

// Each block becomes one unit if it fits, otherwise units of 856 data bytes with
// the rest in the last. A unit's header bytes are left 0 for FlatCodeplugUnitList.
template <class T>
CodeplugUnitLists BreakdownCodeplugBlock(std::span<const CodeplugBlock> cpDataBlocks) {
    constexpr auto H = static_cast<std::ptrdiff_t>(kFixedHeaderSize<T>);
    CodeplugUnitLists codeplugUnitList;
    codeplugUnitList.reserve(cpDataBlocks.size());
    for (const auto& [id, bytes] : cpDataBlocks) {
        const std::uint64_t piece = FitsOneCodeplugUnit<T>(bytes.size()) ? bytes.size() : kCodeplugPieceBytes;
        std::vector<CodeplugUnit> units;
        units.reserve(bytes.empty() ? 1 : (bytes.size() + piece - 1) / piece);
        std::uint64_t start = 0;
        do {
            const auto length = static_cast<std::ptrdiff_t>(std::min(piece, bytes.size() - start));
            const auto first = bytes.begin() + static_cast<std::ptrdiff_t>(start);
            CodeplugUnit unit(static_cast<std::size_t>(H + length), 0);
            std::copy(first, first + length, unit.begin() + H);
            units.push_back(std::move(unit));
            start += static_cast<std::uint64_t>(length);
        } while (start < bytes.size());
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
    constexpr auto H = static_cast<std::ptrdiff_t>(kFixedHeaderSize<T>);
    CodeplugUnits codeplugUnites;
    for (auto& [id, units] : codeplugUnitList) {
        std::uint64_t indexOfUnit = 1;
        for (auto& unit : units) {
            const auto header = *ViewAt<CPFixedUnitHeader<T>>(unit, 0);  // every unit holds its header
            header.SetID(id, byteOrder);
            header.SetNumOfUnits(units.size(), byteOrder);
            header.SetIndexOfUnit(indexOfUnit++, byteOrder);
            header.SetUnitDataSize(unit.size() - static_cast<std::size_t>(H), byteOrder);
            header.SetChecksum(CalcUnitDataCheckSum(std::span<const std::uint8_t>(unit).subspan(
                                   static_cast<std::size_t>(H))),
                               byteOrder);
            codeplugUnites.push_back(std::move(unit));
        }
    }
    return codeplugUnites;
}

}  // namespace Kestrom
