// The codeplug records of the two format versions. A codeplug is stored as
// elements of type 0: a map (element 0) and one element per codeplug unit, each
// a FIXED_UNIT_DATA_HEADER followed by a piece of one codeplug block. Each traits
// type names its records and their fields; the packer is written once over them.
//
// The two-byte block id at the start of both records is stored low byte first in
// either byte order and is never converted, so it has no numeric field here: the
// views reach its two bytes directly. All other multi-byte fields follow the
// image's byte order.
#pragma once

#include <cstddef>
#include <cstdint>

#include "format/fdi_traits.h"
#include "format/record_view.h"

namespace Kestrom {

// The numeric fields of the two records, the same names in both versions; only
// their offsets and widths differ, and those come from the record itself.
template <class Record>
struct CodeplugMapFieldsOf {
    using LogicBlockNumber = FDI_FIELD(Record, LogicBlockNumber);
    using NumOfUnits = FDI_FIELD(Record, NumOfUnits);
    using Unit1Id = FDI_FIELD(Record, Unit1Id);
};
template <class Record>
struct FixedUnitHeaderFieldsOf {
    using UnitDataSize = FDI_FIELD(Record, UnitDataSize);
    using NumOfUnits = FDI_FIELD(Record, NumOfUnits);
    using IndexOfUnit = FDI_FIELD(Record, IndexOfUnit);
    using Checksum = FDI_FIELD(Record, Checksum);
};

struct CP_FORMAT_TYPE_V2 {
    using FDI = FDI_TYPE_V2;

    struct CODEPLUG_MAP_T {
        std::uint8_t Id[2];
        std::uint8_t LogicBlockNumber;  // index of the flash block of the run's first unit, plus one
        std::uint8_t NumOfUnits;
        std::uint16_t Unit1Id;  // number of the run's first codeplug unit, from 1
        std::uint8_t Pad[2];
    };
    using CodeplugMapFields = CodeplugMapFieldsOf<CODEPLUG_MAP_T>;

    struct FIXED_UNIT_DATA_HEADER {
        std::uint8_t ID[2];
        std::uint16_t UnitDataSize;
        std::uint8_t NumOfUnits;
        std::uint8_t IndexOfUnit;  // from 1
        std::uint16_t Checksum;
    };
    using FixedUnitHeaderFields = FixedUnitHeaderFieldsOf<FIXED_UNIT_DATA_HEADER>;
};

struct CP_FORMAT_TYPE_V5 {
    using FDI = FDI_TYPE_V5;

    struct CODEPLUG_MAP_T {
        std::uint8_t Id[2];
        std::uint16_t LogicBlockNumber;
        std::uint16_t NumOfUnits;
        std::uint16_t Unit1Id;
        std::uint8_t Pad[4];
    };
    using CodeplugMapFields = CodeplugMapFieldsOf<CODEPLUG_MAP_T>;

    struct FIXED_UNIT_DATA_HEADER {
        std::uint8_t ID[2];
        std::uint16_t UnitDataSize;
        std::uint16_t NumOfUnits;
        std::uint16_t IndexOfUnit;
        std::uint16_t Checksum;
        std::uint8_t Reserved[2];  // written as 0, never read
    };
    using FixedUnitHeaderFields = FixedUnitHeaderFieldsOf<FIXED_UNIT_DATA_HEADER>;
};

static_assert(sizeof(CP_FORMAT_TYPE_V2::CODEPLUG_MAP_T) == 8);
static_assert(sizeof(CP_FORMAT_TYPE_V5::CODEPLUG_MAP_T) == 12);
static_assert(sizeof(CP_FORMAT_TYPE_V2::FIXED_UNIT_DATA_HEADER) == 8);
static_assert(sizeof(CP_FORMAT_TYPE_V5::FIXED_UNIT_DATA_HEADER) == 12);
static_assert(offsetof(CP_FORMAT_TYPE_V2::CODEPLUG_MAP_T, Pad) == 6);
static_assert(offsetof(CP_FORMAT_TYPE_V5::CODEPLUG_MAP_T, Pad) == 8);
static_assert(offsetof(CP_FORMAT_TYPE_V5::FIXED_UNIT_DATA_HEADER, Checksum) == 8);

}  // namespace Kestrom
