// The checksum in the fixed header of every codeplug unit, over the unit's data
// bytes only (never the header), the same in both versions.
#pragma once

#include <cstdint>
#include <span>

namespace Kestrom {

// The byte sum modulo 65536, plus 0xAAAB: no bytes give 0xAAAB.
// Summed in sixteen 32-bit lanes, which the compiler turns into vector adds;
// sums in any wider type wrap to the same low 16 bits.
constexpr std::uint16_t CalcUnitDataCheckSum(std::span<const std::uint8_t> data) noexcept {
    constexpr std::size_t kLanes = 16;
    std::uint32_t lanes[kLanes] = {};
    std::size_t i = 0;
    for (; i + kLanes <= data.size(); i += kLanes)
        for (std::size_t j = 0; j < kLanes; ++j) lanes[j] += data[i + j];
    std::uint32_t sum = 0;
    for (; i < data.size(); ++i) sum += data[i];
    for (const std::uint32_t lane : lanes) sum += lane;
    return static_cast<std::uint16_t>(sum + 0xAAAB);
}

}  // namespace Kestrom
