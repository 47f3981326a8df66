// Working data of one codeplug read-out or write-in, and the constants of the
// codeplug layout shared by both format versions.
#pragma once

#include <array>
#include <concepts>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include <fdipack/fdi.h>

#include "format/cp_views.h"

namespace Kestrom {

// A codeplug unit is at most this long, fixed header included.
inline constexpr std::uint64_t kMaxCodeplugUnitBytes = 1024;
// A block too long for one unit is cut into pieces of this many data bytes.
inline constexpr std::uint64_t kCodeplugPieceBytes = 856;
// The block whose map record the read-out searches for: "RT", 'R' the low byte.
inline constexpr std::uint16_t kRtBlockId = 0x5452;

// A codeplug block whose bytes stay where its caller keeps them.
using CodeplugBlockView = std::pair<std::uint16_t, std::span<const std::uint8_t>>;
// Codeplug blocks in a list, each its id (first) and its bytes (second), owned
// (CodeplugBlockList) or viewed (CodeplugBlockView): the write-in's steps take either.
template <class Blocks>
concept CodeplugBlocks = requires(const Blocks& blocks, std::size_t i) {
    { blocks.size() } -> std::convertible_to<std::size_t>;
    { blocks[i].first } -> std::convertible_to<std::uint16_t>;
    std::span<const std::uint8_t>(blocks[i].second);
};

// One codeplug unit: its fixed header, then its piece of a codeplug block.
using CodeplugUnit = ByteVector;
// Per codeplug block, in order: its id and the units it was cut into.
using CodeplugUnitLists = std::vector<std::pair<std::uint16_t, std::vector<CodeplugUnit>>>;
// All units in their final order; the unit at position k - 1 becomes element k.
using CodeplugUnits = std::vector<CodeplugUnit>;
// Count b: the number of codeplug units placed in flash block b.
using UnitDistribution = std::vector<std::int32_t>;
// Entry 0: the map length field; entry k: the data size of codeplug unit k.
using CodeplugUnitSizes = std::vector<std::int32_t>;

// The bytes of one CODEPLUG_MAP_T, copied out of a map vector.
template <class T>
using CodeplugMapRecord = std::array<std::uint8_t, CPBlockMap<T>::GetCodeplugMapStructureSize()>;
template <class T>
using CodeplugMapRecords = std::vector<CodeplugMapRecord<T>>;

template <class T>
inline constexpr std::uint64_t kFixedHeaderSize = CPFixedUnitHeader<T>::GetFixedUnitHeaderSize();
template <class T>
inline constexpr std::uint64_t kMapRecordSize = CPBlockMap<T>::GetCodeplugMapStructureSize();

}  // namespace Kestrom
