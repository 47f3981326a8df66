// The codeplug map unit, element 0: written by GenerateCodeplugMapUnit, parsed
// by ParseCodeplugMap. With E the record size, N the number of units and P the
// number of codeplug blocks written, it is E * P + 2 * N + 16 bytes long:
//   offset 0          map length (16-bit, image order; written, never read)
//   offset 2          the data size of units 1 to N (16-bit each, image order)
//   offset 2 + 2N     FF FF
//   offset 4 + 2N     the map records, one per run of units of one block id
//   then              0xFF to the end (at least 12 bytes)
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <new>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>

#include <fdipack/fdi_errors.h>

#include "codeplug/codeplug_types.h"
#include "codeplug/map_fault.h"

namespace Kestrom {

// Units: unit vectors, or units left in place.
template <class T, class Units = CodeplugUnits>
ByteVector GenerateCodeplugMapUnit(const Units& codeplugUnites,
                                   const UnitDistribution& unitDistributionInfo,
                                   std::uint64_t nCPBlocks, ByteOrder byteOrder) {
    constexpr std::uint64_t E = kMapRecordSize<T>;
    const std::uint64_t n = codeplugUnites.size();
    const std::uint64_t length = E * nCPBlocks + 2 * n + 16;
    ByteVector map;
    try {
        map.assign(length, 0xFF);
    } catch (const std::bad_alloc&) {
        throw FDIException(FDIErrorCodes::OutOfRam,
                           "no memory for a codeplug map of " + std::to_string(length) + " bytes");
    }
    Write16At(map, 0, length, byteOrder);  // cut modulo 65536; no reader uses it
    for (std::uint64_t k = 0; k < n; ++k)
        Write16At(map, static_cast<std::int64_t>(2 + 2 * k), codeplugUnites[k].size() - kFixedHeaderSize<T>,
                  byteOrder);

    // One record per run of consecutive units with the same block id: two blocks
    // of one id that stand next to each other share a record.
    const std::uint64_t maxBlocks = unitDistributionInfo.size();
    std::uint64_t b = 0;
    std::uint64_t unitsBeforeB = 0;
    std::uint64_t u = 0;
    for (std::uint64_t r = 0; u < n && r < nCPBlocks; ++r) {
        const auto sameId = [&](std::uint64_t k) {
            return codeplugUnites[k][0] == codeplugUnites[u][0] && codeplugUnites[k][1] == codeplugUnites[u][1];
        };
        std::uint64_t run = 1;
        while (u + run < n && sameId(u + run)) ++run;
        while (b < maxBlocks && u >= unitsBeforeB + static_cast<std::uint64_t>(unitDistributionInfo[b]))
            unitsBeforeB += static_cast<std::uint64_t>(unitDistributionInfo[b++]);

        const auto record = *ViewAt<CPBlockMap<T>>(map, static_cast<std::int64_t>(4 + 2 * n + E * r), byteOrder);
        record.SetCodeplugMapId(codeplugUnites[u][0], codeplugUnites[u][1]);
        record.SetCodeplugMapUnit1Id(u + 1);
        record.SetCodeplugMapNumOfUnits(run);
        record.SetCodeplugMapLogicBlockNumber(b + 1);
        record.SetCodeplugMapPad(0x00);
        u += run;
    }
    return map;
}

// How many maps this process has parsed: the tests read it to prove that one
// analysis of an image parses its map once.
inline std::atomic<std::uint64_t> codeplugMapParses{0};

// The map's records and unit sizes, or why none could be located.
template <class T>
struct ParsedCodeplugMap {
    CodeplugMapRecords<T> records;
    CodeplugUnitSizes sizes;  // entry 0 is the map's length field, then units 1 to N
    MapFault fault;           // Kind::None when parsed; records and sizes are then empty

    bool Parsed() const noexcept { return fault.kind == MapFault::Kind::None; }
};

// Locates the map records by the first "RT" id pair at position 1 or later and
// copies them out with the unit sizes. The records before RT's are taken to
// describe one unit each, so RT's Unit1Id tells where the record area begins;
// the area must start right after the length field, the N unit sizes and FF FF.
// Where no records can be located that way, the fault says which step gave up,
// with its values. Every byte is read through a bounds check: an "RT" pair or
// record that would reach past the end is never read.
template <class T>
ParsedCodeplugMap<T> ParseCodeplugMap(std::span<const std::uint8_t> map, ByteOrder byteOrder) {
    using K = MapFault::Kind;
    codeplugMapParses.fetch_add(1, std::memory_order_relaxed);
    ParsedCodeplugMap<T> parsed;
    const auto fail = [&](MapFault fault) {
        parsed.fault = fault;
        parsed.records.clear();
        return std::move(parsed);
    };
    const auto length = static_cast<std::int64_t>(map.size());
    constexpr auto E = static_cast<std::int64_t>(kMapRecordSize<T>);

    std::int64_t f = -1;
    for (std::int64_t p = 1; p < length && f < 0; ++p) {
        if (map[static_cast<std::size_t>(p)] != 0x52) continue;
        const auto next = ByteAt(map, p + 1);
        if (!next) return fail({K::IdPairCutByEnd, p, 0, 0, 0});
        if (*next == 0x54) f = p;
    }
    if (f < 0) return fail({K::NoRtRecord, 0, 0, 0, 0});

    auto copyRecord = [&](std::int64_t pos) -> std::optional<CodeplugMapRecord<T>> {
        const auto bytes = BytesAt(map, pos, E);
        if (!bytes) return std::nullopt;
        CodeplugMapRecord<T> record;
        std::copy(bytes->begin(), bytes->end(), record.begin());
        return record;
    };
    auto rt = copyRecord(f);
    if (!rt) return fail({K::RtRecordPastEnd, f, 0, length, f + E});
    const std::int64_t u = CPBlockMap<T>(std::span(*rt), byteOrder).GetCodeplugMapStrUnit1Id();
    const std::int64_t s = u == 1 ? f : f - (u - 1) * E;
    if (s < 0) return fail({K::RecordsBeforeMapStart, f, u, s, 0});

    std::int64_t z = length - 1;  // the last byte that is not 0xFF; map[f] is not
    while (map[static_cast<std::size_t>(z)] == 0xFF) --z;
    const std::int64_t records = std::max<std::int64_t>(0, (z - s + 1) / E);

    std::uint64_t n = 0;
    for (std::int64_t r = 0; r < records; ++r) {
        auto record = *copyRecord(s + r * E);  // inside: s + records * E <= z + 1
        n += CPBlockMap<T>(std::span(record), byteOrder).GetCodeplugMapStrNumOfUnits();
        parsed.records.push_back(record);
    }
    // The length field, the N sizes and FF FF end where the records begin.
    const std::int64_t sizesEnd = 2 * static_cast<std::int64_t>(n + 1) + 2;
    if (s != sizesEnd) return fail({K::RecordsNotAfterSizes, f, u, s, sizesEnd});
    parsed.sizes.reserve(n + 1);
    for (std::uint64_t k = 0; k <= n; ++k)
        parsed.sizes.push_back(*Read16At(map, static_cast<std::int64_t>(2 * k), byteOrder));  // below s
    return parsed;
}

// The map unit as the look-up gives it: nothing when the image holds none.
template <class T>
ParsedCodeplugMap<T> ParseCodeplugMapUnit(const std::optional<ByteVector>& map, ByteOrder byteOrder) {
    if (!map) {
        ParsedCodeplugMap<T> parsed;
        parsed.fault.kind = MapFault::Kind::NoMap;
        return parsed;
    }
    return ParseCodeplugMap<T>(std::span<const std::uint8_t>(*map), byteOrder);
}

// The read-out's failures of a map: a missing map raises invalid_argument, an
// id pair cut by the map's end out_of_range; any other fault reads out empty.
inline void RaiseIfReadOutFails(const MapFault& fault) {
    if (fault.kind == MapFault::Kind::NoMap) throw std::invalid_argument(DescribeMapFault(fault));
    if (fault.kind == MapFault::Kind::IdPairCutByEnd) throw std::out_of_range(DescribeMapFault(fault));
}

// The read-out's form of the parse: false when the map holds no records where
// the format puts them; the faults that fail the read-out raise
// (RaiseIfReadOutFails), a missing map before the lists are cleared.
template <class T>
bool ParseCodeplugImage(const std::optional<ByteVector>& codeplugMapBuffer, CodeplugMapRecords<T>& cpBlockMaps,
                        CodeplugUnitSizes& cpUnitSizes, ByteOrder byteOrder) {
    auto parsed = ParseCodeplugMapUnit<T>(codeplugMapBuffer, byteOrder);
    if (parsed.fault.kind == MapFault::Kind::NoMap) RaiseIfReadOutFails(parsed.fault);
    cpBlockMaps.clear();
    cpUnitSizes.clear();
    RaiseIfReadOutFails(parsed.fault);
    cpBlockMaps = std::move(parsed.records);
    cpUnitSizes = std::move(parsed.sizes);
    return parsed.Parsed();
}

}  // namespace Kestrom
