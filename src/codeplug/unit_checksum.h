// The checksum in the fixed header of every codeplug unit, over the unit's data
// bytes only (never the header), the same in both versions.
#pragma once

#include <cstdint>
#include <span>

namespace Kestrom {

// The byte sum modulo 65536, plus 0xAAAB: no bytes give 0xAAAB. Compiled on
// its own (unit_checksum.cpp), so that its loop is vectorized wherever it is
// called from.
std::uint16_t CalcUnitDataCheckSum(std::span<const std::uint8_t> data) noexcept;

}  // namespace Kestrom
