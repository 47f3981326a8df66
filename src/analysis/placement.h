// The codeplug size that makes the write-in place the codeplug's units as an
// image already holds them.
//
// The write-in gives each of the first K = M - 1 flash blocks a share of
// codeplugSize / K data bytes: a block takes units while its data total stays
// within the share, the unit that takes it past the share being its last, and
// the last of the K blocks also takes whatever remains. So the units seen in
// each flash block bound the share from both sides: at least the data of all
// but a block's last unit, and less than the data of all its units when units
// follow in later blocks.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace Kestrom::Analysis {

// `unitDataSizes`: the data bytes of codeplug units 1 to N in order.
// `unitsPerBlock`: how many of them each of the M flash blocks holds, in order.
// Returns a codeplug size whose distribution gives exactly `unitsPerBlock`,
// preferring the total of the data sizes (what pack uses by default) when that
// one does; nothing when no codeplug size does.
std::optional<std::uint64_t> InferCodeplugSize(const std::vector<std::uint64_t>& unitDataSizes,
                                               const std::vector<std::uint64_t>& unitsPerBlock,
                                               std::uint64_t blockSize);

}  // namespace Kestrom::Analysis
