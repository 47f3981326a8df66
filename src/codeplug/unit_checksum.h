// The checksum in the fixed header of every codeplug unit, over the unit's data
// bytes only (never the header), the same in both versions.
#pragma once

#include <cstdint>
#include <span>

namespace Kestrom {

// The byte sum modulo 65536, plus 0xAAAB: no bytes give 0xAAAB.
constexpr std::uint16_t CalcUnitDataCheckSum(std::span<const std::uint8_t> data) noexcept {
    std::uint16_t sum = 0;
    for (const std::uint8_t byte : data) sum = static_cast<std::uint16_t>(sum + byte);
    return static_cast<std::uint16_t>(sum + 0xAAAB);
}

}  // namespace Kestrom
