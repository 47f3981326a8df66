// Spreading the codeplug units over the flash blocks of an image.
#pragma once

#include <cstdint>
#include <stdexcept>

#include <fdipack/fdi_errors.h>

#include "codeplug/codeplug_types.h"

namespace Kestrom {

// Each of the maxBlocks - 1 blocks before the last gets codeplugSize / (maxBlocks
// - 1) data bytes: it takes units while its data total is at most that share, the
// unit that takes it past the share being its last. Units left over when the
// blocks run out go to the last block used. Only data sizes count, not fixed
// headers or the engine's own needs, so a share close to the block size can
// still leave a block short of room; the insertion reports that.
template <class T>
UnitDistribution DistributeUnites(const CodeplugUnits& codeplugUnites, std::uint64_t codeplugSize,
                                  std::uint64_t maxBlocks, std::uint64_t blockSize) {
    if (maxBlocks < 2)
        throw std::out_of_range("MaxBlocks: an image of fewer than 2 blocks cannot take a codeplug");
    const std::uint64_t receivingBlocks = maxBlocks - 1;
    const std::uint64_t share = codeplugSize / receivingBlocks;
    if (share >= blockSize) throw FDIException(FDIErrorCodes::CodeplugExceedBlockSize);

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
