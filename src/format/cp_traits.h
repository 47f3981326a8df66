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

struct CP_FORMAT_TYPE_V2 {
    using FDI = FDI_TYPE_V2;

    struct CODEPLUG_MAP_T {
        std::uint8_t Id[2];
        std::uint8_t LogicBlockNumber;  // index of the flash block of the run's first unit, plus one
        std::uint8_t NumOfUnits;
        std::uint16_t Unit1Id;  // number of the run's first codeplug unit, from 1
        std::uint8_t Pad[2];
    };
    struct CodeplugMapFields {
        using LogicBlockNumber = FDI_FIELD(CODEPLUG_MAP_T, LogicBlockNumber);
        using NumOfUnits = FDI_FIELD(CODEPLUG_MAP_T, NumOfUnits);
        using Unit1Id = FDI_FIELD(CODEPLUG_MAP_T, Unit1Id);
    };

    struct FIXED_UNIT_DATA_HEADER {
        std::uint8_t ID[2];
        std::uint16_t UnitDataSize;
        std::uint8_t NumOfUnits;
        std::uint8_t IndexOfUnit;  // from 1
        std::uint16_t Checksum;
    };
    struct FixedUnitHeaderFields {
        using UnitDataSize = FDI_FIELD(FIXED_UNIT_DATA_HEADER, UnitDataSize);
        using NumOfUnits = FDI_FIELD(FIXED_UNIT_DATA_HEADER, NumOfUnits);
        using IndexOfUnit = FDI_FIELD(FIXED_UNIT_DATA_HEADER, IndexOfUnit);
        using Checksum = FDI_FIELD(FIXED_UNIT_DATA_HEADER, Checksum);
    };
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
    struct CodeplugMapFields {
        using LogicBlockNumber = FDI_FIELD(CODEPLUG_MAP_T, LogicBlockNumber);
        using NumOfUnits = FDI_FIELD(CODEPLUG_MAP_T, NumOfUnits);
        using Unit1Id = FDI_FIELD(CODEPLUG_MAP_T, Unit1Id);
    };

    struct FIXED_UNIT_DATA_HEADER {
        std::uint8_t ID[2];
        std::uint16_t UnitDataSize;
        std::uint16_t NumOfUnits;
        std::uint16_t IndexOfUnit;
        std::uint16_t Checksum;
        std::uint8_t Reserved[2];  // written as 0, never read
    };
    struct FixedUnitHeaderFields {
        using UnitDataSize = FDI_FIELD(FIXED_UNIT_DATA_HEADER, UnitDataSize);
        using NumOfUnits = FDI_FIELD(FIXED_UNIT_DATA_HEADER, NumOfUnits);
        using IndexOfUnit = FDI_FIELD(FIXED_UNIT_DATA_HEADER, IndexOfUnit);
        using Checksum = FDI_FIELD(FIXED_UNIT_DATA_HEADER, Checksum);
    };
};

static_assert(sizeof(CP_FORMAT_TYPE_V2::CODEPLUG_MAP_T) == 8);
static_assert(sizeof(CP_FORMAT_TYPE_V5::CODEPLUG_MAP_T) == 12);
static_assert(sizeof(CP_FORMAT_TYPE_V2::FIXED_UNIT_DATA_HEADER) == 8);
static_assert(sizeof(CP_FORMAT_TYPE_V5::FIXED_UNIT_DATA_HEADER) == 12);
static_assert(offsetof(CP_FORMAT_TYPE_V2::CODEPLUG_MAP_T, Pad) == 6);
static_assert(offsetof(CP_FORMAT_TYPE_V5::CODEPLUG_MAP_T, Pad) == 8);
static_assert(offsetof(CP_FORMAT_TYPE_V5::FIXED_UNIT_DATA_HEADER, Checksum) == 8);

}  // namespace Kestrom
