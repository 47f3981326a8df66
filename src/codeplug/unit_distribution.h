// Spreading the codeplug units over the flash blocks of an image.
#pragma once

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>

#include <fdipack/fdi_errors.h>

#include "codeplug/codeplug_types.h"
#include "core/image_geometry.h"

namespace Kestrom {

// Why codeplugSize gives each receiving block a share of the block size or
// more, and whether any geometry that opens could take it.
inline std::string ShareRefusal(std::uint64_t codeplugSize, std::uint64_t maxBlocks, std::uint64_t blockSize) {
    const std::uint64_t receivingBlocks = maxBlocks - 1;
    std::string why = "codeplugSize " + std::to_string(codeplugSize) + " gives each of the " +
                      std::to_string(receivingBlocks) + " flash blocks before the last a share of " +
                      std::to_string(codeplugSize / receivingBlocks) + " bytes, not below the block size of " +
                      std::to_string(blockSize);
    const bool anyGeometry = std::any_of(kDetectableBlockSizes.begin(), kDetectableBlockSizes.end(), [&](auto size) {
        const std::uint64_t most = (kMaxImageBytes - 1) / size;
        return codeplugSize / (most - 1) < size;
    });
    if (!anyGeometry) why += "; no image below 2 GiB has room for a codeplug of that size";
    return why;
}

// Each of the maxBlocks - 1 blocks before the last gets codeplugSize / (maxBlocks
// - 1) data bytes: it takes units while its data total is at most that share, the
// unit that takes it past the share being its last. Units left over when the
// blocks run out go to the last block used. Only data sizes count, not fixed
// headers or the engine's own needs, so a share close to the block size can
// still leave a block short of room; the insertion reports that.
// Units: unit vectors, or units left in place.
template <class T, class Units = CodeplugUnits>
UnitDistribution DistributeUnites(const Units& codeplugUnites, std::uint64_t codeplugSize,
                                  std::uint64_t maxBlocks, std::uint64_t blockSize) {
    if (maxBlocks < 2)
        throw std::out_of_range("MaxBlocks: an image of fewer than 2 blocks cannot take a codeplug");
    const std::uint64_t receivingBlocks = maxBlocks - 1;
    const std::uint64_t share = codeplugSize / receivingBlocks;
    if (share >= blockSize)
        throw FDIException(FDIErrorCodes::CodeplugExceedBlockSize, ShareRefusal(codeplugSize, maxBlocks, blockSize));

    UnitDistribution unitDistributionInfo(maxBlocks, 0);
    const std::size_t n = codeplugUnites.size();
    std::size_t u = 0;
    std::size_t b = 0;
    for (; b < receivingBlocks && u < n; ++b) {
        std::uint64_t total = 0;
        while (u < n) {
            ++unitDistributionInfo[b];
            total += codeplugUnites[u++].size() - kFixedHeaderSize<T>;
            if (total > share) break;
        }
    }
    if (u < n) unitDistributionInfo[b - 1] += static_cast<std::int32_t>(n - u);
    return unitDistributionInfo;
}

}  // namespace Kestrom
