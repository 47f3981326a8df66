// The last step of the read-out: joining the data of each map record's units
// into one codeplug block.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include <fdipack/fdi_errors.h>

#include "codeplug/codeplug_types.h"

namespace Kestrom {

// One pair per map record, in map order: the record's block id and the data of
// its units one after the other, each unit's data being the listed number of
// bytes behind its fixed header. A record whose units hold no data gives an empty
// block. A unit shorter than its header plus its listed size is a damaged
// codeplug (CodeplugFailure): nothing is read past the bytes that were fetched.
template <class T>
CodeplugBlockList BuildCodeplugBlockData(const std::vector<ByteVector>& codeplugUnitDatas,
                                         const CodeplugMapRecords<T>& cpBlockMaps,
                                         const CodeplugUnitSizes& cpUnitSizes, ByteOrder byteOrder) {
    constexpr auto H = static_cast<std::int64_t>(kFixedHeaderSize<T>);
    const std::uint64_t n = cpUnitSizes.empty() ? 0 : cpUnitSizes.size() - 1;
    CodeplugBlockList blocks;
    blocks.reserve(cpBlockMaps.size());
    for (auto record : cpBlockMaps) {
        const CPBlockMap<T> map{std::span(record)};
        const std::uint64_t first = map.GetCodeplugMapStrUnit1Id(byteOrder);
        const std::uint64_t count = map.GetCodeplugMapStrNumOfUnits(byteOrder);
        if (count > 0 && (first == 0 || first + count - 1 > n || first + count - 1 > codeplugUnitDatas.size()))
            throw std::out_of_range("cpBlockMaps: a map record names codeplug units " + std::to_string(first) +
                                    " to " + std::to_string(first + count - 1) + " of " + std::to_string(n));

        std::uint64_t total = 0;
        for (std::uint64_t k = first; k < first + count; ++k) {
            if (!BytesAt(codeplugUnitDatas[k - 1], H, cpUnitSizes[k]))
                throw FDIException(FDIErrorCodes::CodeplugFailure,
                                   "codeplug unit " + std::to_string(k) + " holds fewer bytes than its fixed header and its listed size of " +
                                       std::to_string(cpUnitSizes[k]));
            total += static_cast<std::uint64_t>(cpUnitSizes[k]);
        }
        ByteVector bytes;
        bytes.reserve(total);
        for (std::uint64_t k = first; k < first + count; ++k) {
            const auto data = *BytesAt(codeplugUnitDatas[k - 1], H, cpUnitSizes[k]);
            bytes.insert(bytes.end(), data.begin(), data.end());
        }
        blocks.emplace_back(map.GetCodeplugMapId(byteOrder), std::move(bytes));
    }
    return blocks;
}

}  // namespace Kestrom
