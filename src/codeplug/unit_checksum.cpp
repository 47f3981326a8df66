// The codeplug unit checksum, summed in sixteen 16-bit lanes, which the
// compiler turns into vector adds; each lane wraps modulo 65536 as the sum
// itself does.
#include "codeplug/unit_checksum.h"

namespace Kestrom {

std::uint16_t CalcUnitDataCheckSum(std::span<const std::uint8_t> data) noexcept {
    constexpr std::size_t kLanes = 16;
    std::uint16_t lanes[kLanes] = {};
    std::size_t i = 0;
    for (; i + kLanes <= data.size(); i += kLanes)
        for (std::size_t j = 0; j < kLanes; ++j) lanes[j] = static_cast<std::uint16_t>(lanes[j] + data[i + j]);
    std::uint16_t sum = 0;
    for (; i < data.size(); ++i) sum = static_cast<std::uint16_t>(sum + data[i]);
    for (const std::uint16_t lane : lanes) sum = static_cast<std::uint16_t>(sum + lane);
    return static_cast<std::uint16_t>(sum + 0xAAAB);
}

}  // namespace Kestrom
