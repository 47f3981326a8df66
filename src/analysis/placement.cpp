#include "analysis/placement.h"

#include <algorithm>
#include <numeric>

namespace Kestrom::Analysis {

std::optional<std::uint64_t> InferCodeplugSize(const std::vector<std::uint64_t>& unitDataSizes,
                                               const std::vector<std::uint64_t>& unitsPerBlock,
                                               std::uint64_t blockSize) {
    const std::uint64_t n = unitDataSizes.size();
    const std::uint64_t total = std::accumulate(unitDataSizes.begin(), unitDataSizes.end(), std::uint64_t{0});
    if (n == 0) return total;
    if (unitsPerBlock.size() < 2 || blockSize == 0) return std::nullopt;
    const std::uint64_t k = unitsPerBlock.size() - 1;  // the last flash block takes no units
    if (unitsPerBlock.back() != 0) return std::nullopt;
    if (std::accumulate(unitsPerBlock.begin(), unitsPerBlock.end(), std::uint64_t{0}) != n) return std::nullopt;

    // The share must lie in [low, high]; it must also stay below the block size.
    std::uint64_t low = 0;
    std::uint64_t high = blockSize - 1;
    std::uint64_t u = 0;
    for (std::uint64_t b = 0; b < k; ++b) {
        const std::uint64_t count = unitsPerBlock[b];
        if (count == 0) {
            if (u < n) return std::nullopt;  // a block is skipped only when no unit is left
            continue;
        }
        std::uint64_t beforeLast = 0;
        for (std::uint64_t i = u; i + 1 < u + count; ++i) beforeLast += unitDataSizes[i];
        const std::uint64_t all = beforeLast + unitDataSizes[u + count - 1];
        u += count;
        if (b + 1 == k) break;  // the last block takes every unit left: any share gives its count
        low = std::max(low, beforeLast);
        if (u < n) {
            if (all == 0) return std::nullopt;
            high = std::min(high, all - 1);
        }
    }
    if (low > high) return std::nullopt;
    if (const std::uint64_t share = total / k; share >= low && share <= high) return total;
    return low * k;
}

}  // namespace Kestrom::Analysis
