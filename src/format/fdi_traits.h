// The two versions of the flash format. Each traits type names its records,
// their fields (offset and width), its state values and its limits; the engine
// is written once over them and never tests the version itself.
//
// A block ends in a 16-byte BLOCK_INFO. Unit headers fill it from its first byte
// upward; unit data is placed downward from the BLOCK_INFO, a unit with Offset o
// starting o * granularity bytes below it. All state values pass from one to the
// next by clearing bits only, as flash allows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include <fdipack/fdi.h>

#include "format/record_view.h"

namespace Kestrom {

// The one-byte TYPE_ATTR field: Attribute in bits 0-3, Type in bits 4-7. The
// bit-field record documents the layout; accessors mask and shift the raw byte,
// since the order of bit-fields is up to the compiler.
union TYPE_ATTR {
    std::uint8_t Byte;
    struct TYPE_ATTR_BIT_SEQUENCE {
        std::uint8_t Attribute : 4;
        std::uint8_t Type : 4;
    } Bits;
};
static_assert(sizeof(TYPE_ATTR) == 1);

// The fields of the records whose names are the same in both versions; only
// their offsets and widths differ, and those come from the record itself.
template <class Record>
struct BlockInfoFieldsOf {
    using EraseCount = FDI_FIELD(Record, EraseCount);
    using PhysicalEraseCount = FDI_FIELD(Record, PhysicalEraseCount);
    using Status = FDI_FIELD(Record, Status);
    using LogicalBlockNum = FDI_FIELD(Record, LogicalBlockNum);
    using PhysicalCopy = FDI_FIELD(Record, PhysicalCopy);
    using CurrentState = FDI_FIELD(Record, CurrentState);
};
template <class Record>
struct TableEntryFieldsOf {
    using LogBlk = FDI_FIELD(Record, LogBlk);
    using Instance = FDI_FIELD(Record, Instance);
    using Size = FDI_FIELD(Record, Size);
    using Status = FDI_FIELD(Record, Status);
};

// Instance-status tests shared by both versions, over each version's status
// layout (Derived::InstanceStatus) and state values.
template <class Derived>
struct MultiInstanceTests {
    static int MultiInstanceIsInvalid(std::span<const std::uint8_t> dataBuffer,
                                      std::int64_t data_loc, std::int64_t instance) noexcept {
        return Derived::InstanceStatus(dataBuffer, data_loc, instance) == Derived::MI_INVALID ? 1 : 0;
    }
    static int MultiInstanceIsValid(std::span<const std::uint8_t> dataBuffer,
                                    std::int64_t data_loc, std::int64_t instance) noexcept {
        return Derived::InstanceStatus(dataBuffer, data_loc, instance) == Derived::MI_VALID ? 1 : 0;
    }
    static bool MultiInstanceIsAllocating(std::span<const std::uint8_t> dataBuffer,
                                          std::int64_t data_loc, std::int64_t instance) noexcept {
        return Derived::InstanceStatus(dataBuffer, data_loc, instance) == Derived::MI_ALLOCATING;
    }
    static bool MultiInstanceIsEmpty(std::span<const std::uint8_t> dataBuffer,
                                     std::int64_t data_loc, std::int64_t instance) noexcept {
        return Derived::InstanceStatus(dataBuffer, data_loc, instance) == Derived::MI_EMPTY;
    }

    // Position of instance `instance` of the record at `loc`, from the instance
    // size and count stored in its head; -1 when the head lies outside the buffer.
    static std::int64_t GetMultiInstLoc(std::span<const std::uint8_t> dataBuffer, std::int64_t loc,
                                        std::int64_t instance, ByteOrder byteOrder) noexcept {
        const auto s = Read16At(dataBuffer, loc, byteOrder);
        const auto n = Read16At(dataBuffer, loc + 2, byteOrder);
        if (!s || !n) return -1;
        return loc + 4 + Derived::StatusAreaSize(*n) + instance * static_cast<std::int64_t>(*s);
    }
};

struct FDI_TYPE_V2 : MultiInstanceTests<FDI_TYPE_V2> {
    static constexpr FDIVersion kVersion = FDIVersion::V2x;

    struct BLOCK_INFO {
        std::uint32_t EraseCount;
        std::uint32_t PhysicalEraseCount;
        std::uint8_t Status;
        std::uint8_t LogicalBlockNum;
        std::uint8_t PhysicalCopy;
        std::uint8_t Reserved[3];
        std::uint16_t CurrentState;
    };
    enum BLOCK_STATUS : std::uint8_t {
        BLOCK_STATUS_WRITE = 0xF0,
        BLOCK_STATUS_UPDATING = 0xF8,
        BLOCK_STATUS_ERASING = 0xFC,
        BLOCK_STATUS_RECOVER = 0xFE,
    };
    using BlockInfoFields = BlockInfoFieldsOf<BLOCK_INFO>;
    static constexpr std::uint64_t kErasedLogicalBlockNum = 0xFF;

    struct UNIT_HEADER {
        std::uint16_t Id;
        std::uint16_t Size;
        std::uint16_t Offset;
        std::uint8_t Status;
        std::uint8_t TypeAttr;  // TYPE_ATTR
    };
    struct UnitHeaderFields {
        using Id = FDI_FIELD(UNIT_HEADER, Id);
        using Table = NoField;
        using Size = FDI_FIELD(UNIT_HEADER, Size);
        using Offset = FDI_FIELD(UNIT_HEADER, Offset);
        using TypeAttr = FDI_FIELD(UNIT_HEADER, TypeAttr);
        using Pad = NoField;
        using Status = FDI_FIELD(UNIT_HEADER, Status);
    };
    enum UNIT_STATUS : std::uint8_t {
        UNIT_STATUS_EMPTY = 0xFF,
        UNIT_STATUS_VALID = 0x1E,
        UNIT_STATUS_INVALID = 0x06,
        UNIT_STATUS_NOT_USED = 0x07,
    };
    enum UNIT_ATTR : std::uint8_t {
        UNIT_ATTR_SINGLE_INSTANCE = 8,
        UNIT_ATTR_MULTI_INSTANCE = 14,
        UNIT_ATTR_GROUP_TABLE = 10,
        UNIT_ATTR_SEQUENCE_TABLE = 12,
        UNIT_ATTR_DATA_FRAGMENT = 0,
    };
    enum UNIT_TYPE : std::uint8_t { UNIT_TYPE_CODEPLUG = 0 };

    struct GROUP_SEQUENCE_TABLE {
        std::uint8_t LogBlk;
        std::uint8_t Status;
        std::uint16_t Instance;
        std::uint8_t Size;
        std::uint8_t Reserved[5];
    };
    using TableEntryFields = TableEntryFieldsOf<GROUP_SEQUENCE_TABLE>;
    enum TABLE_ENTRY : std::uint8_t { TABLE_ENTRY_EMPTY = 0xFF, TABLE_ENTRY_VALID = 0x1F };

    // Multi-instance record: 16-bit instance size, 16-bit count, then one 4-bit
    // status per instance (instance i in byte 4 + i/2, high nibble when i is even).
    static constexpr int MI_EMPTY = 0xF, MI_ALLOCATING = 0x7, MI_VALID = 0x3, MI_INVALID = 0x1;
    static constexpr std::int64_t StatusAreaSize(std::int64_t n) noexcept { return (n + 1) / 2; }
    static int InstanceStatus(std::span<const std::uint8_t> dataBuffer, std::int64_t data_loc,
                              std::int64_t instance) noexcept {
        if (instance < 0) return -1;
        const auto byte = ByteAt(dataBuffer, data_loc + 4 + instance / 2);
        if (!byte) return -1;
        return (*byte >> (4 - 4 * (instance % 2))) & 0xF;
    }
    static int GetMaxSizeOfMultiInstance(std::int64_t unitGranularity) noexcept {
        return static_cast<int>((unitGranularity - 6) / 3);
    }
    static void GetMultiInstInfo(std::int64_t unitGranularity, std::int64_t instanceSize,
                                 std::int64_t nInstances, std::int64_t& maxPossible,
                                 std::int64_t& sum) noexcept {
        maxPossible = (2 * (unitGranularity - 4)) / (2 * instanceSize + 1);
        sum = 4 + nInstances * instanceSize + (nInstances + 1) / 2;
    }
    static std::uint64_t GetMaxEntriesInGroupTable(std::uint64_t /*blockSize*/) noexcept { return 255; }

    static bool UnitHdrNotUsed(std::uint64_t status) noexcept { return status == UNIT_STATUS_NOT_USED; }
};

struct FDI_TYPE_V5 : MultiInstanceTests<FDI_TYPE_V5> {
    static constexpr FDIVersion kVersion = FDIVersion::V5x;

    struct BLOCK_INFO {
        std::uint32_t EraseCount;
        std::uint32_t PhysicalEraseCount;
        std::uint16_t LogicalBlockNum;
        std::uint16_t PhysicalCopy;
        std::uint16_t CurrentState;
        std::uint8_t Status;
        std::uint8_t Reserved;
    };
    enum BLOCK_STATUS : std::uint8_t {
        BLOCK_STATUS_WRITE = 0x00,
        BLOCK_STATUS_UPDATING = 0xC0,
        BLOCK_STATUS_ERASING = 0xF0,
        BLOCK_STATUS_RECOVER = 0xFC,
    };
    using BlockInfoFields = BlockInfoFieldsOf<BLOCK_INFO>;
    static constexpr std::uint64_t kErasedLogicalBlockNum = 0xFFFF;

    struct UNIT_HEADER {
        std::uint16_t Id;
        std::uint16_t Table;
        std::uint16_t Size;
        std::uint16_t Offset;
        std::uint8_t TypeAttr;  // TYPE_ATTR
        std::uint8_t Pad;
        std::uint16_t Status;
    };
    struct UnitHeaderFields {
        using Id = FDI_FIELD(UNIT_HEADER, Id);
        using Table = FDI_FIELD(UNIT_HEADER, Table);
        using Size = FDI_FIELD(UNIT_HEADER, Size);
        using Offset = FDI_FIELD(UNIT_HEADER, Offset);
        using TypeAttr = FDI_FIELD(UNIT_HEADER, TypeAttr);
        using Pad = FDI_FIELD(UNIT_HEADER, Pad);
        using Status = FDI_FIELD(UNIT_HEADER, Status);
    };
    enum UNIT_STATUS : std::uint16_t {
        UNIT_STATUS_EMPTY = 0xFFFF,
        UNIT_STATUS_VALID = 0xFF00,
        UNIT_STATUS_INVALID = 0xF000,
    };
    enum UNIT_ATTR : std::uint8_t {
        UNIT_ATTR_SINGLE_INSTANCE = 14,
        UNIT_ATTR_MULTI_INSTANCE = 12,
        UNIT_ATTR_GROUP_TABLE = 13,
        UNIT_ATTR_SEQUENCE_TABLE = 0,
        UNIT_ATTR_DATA_FRAGMENT = 2,
    };
    enum UNIT_TYPE : std::uint8_t { UNIT_TYPE_CODEPLUG = 0 };

    struct GROUP_SEQUENCE_TABLE {
        std::uint16_t LogBlk;
        std::uint16_t Instance;
        std::uint8_t Reserved1[4];
        std::uint16_t Size;
        std::uint8_t Status;
        std::uint8_t Reserved2;
    };
    using TableEntryFields = TableEntryFieldsOf<GROUP_SEQUENCE_TABLE>;
    enum TABLE_ENTRY : std::uint8_t { TABLE_ENTRY_EMPTY = 0xFF, TABLE_ENTRY_VALID = 0xC0 };

    // Multi-instance record: 16-bit instance size, 16-bit count, then one status
    // byte per instance.
    static constexpr int MI_EMPTY = 0xFF, MI_ALLOCATING = 0xFC, MI_VALID = 0xF0, MI_INVALID = 0xC0;
    static constexpr std::int64_t StatusAreaSize(std::int64_t n) noexcept { return n; }
    static int InstanceStatus(std::span<const std::uint8_t> dataBuffer, std::int64_t data_loc,
                              std::int64_t instance) noexcept {
        if (instance < 0) return -1;
        const auto byte = ByteAt(dataBuffer, data_loc + 4 + instance);
        if (!byte) return -1;
        return *byte;
    }
    static int GetMaxSizeOfMultiInstance(std::int64_t unitGranularity) noexcept {
        return static_cast<int>((unitGranularity - 7) / 3);
    }
    static void GetMultiInstInfo(std::int64_t unitGranularity, std::int64_t instanceSize,
                                 std::int64_t nInstances, std::int64_t& maxPossible,
                                 std::int64_t& sum) noexcept {
        maxPossible = (unitGranularity - 4) / (instanceSize + 1);
        sum = 4 + nInstances * (instanceSize + 1);
    }
    static std::uint64_t GetMaxEntriesInGroupTable(std::uint64_t blockSize) noexcept {
        return blockSize < 40 ? 0 : (blockSize - 40) / 12;
    }

    // Version 5 has no not-used state.
    static bool UnitHdrNotUsed(std::uint64_t /*status*/) noexcept { return false; }
};

static_assert(sizeof(FDI_TYPE_V2::BLOCK_INFO) == 16 && sizeof(FDI_TYPE_V5::BLOCK_INFO) == 16);
static_assert(sizeof(FDI_TYPE_V2::UNIT_HEADER) == 8 && sizeof(FDI_TYPE_V5::UNIT_HEADER) == 12);
static_assert(sizeof(FDI_TYPE_V2::GROUP_SEQUENCE_TABLE) == 10);
static_assert(sizeof(FDI_TYPE_V5::GROUP_SEQUENCE_TABLE) == 12);
static_assert(offsetof(FDI_TYPE_V2::BLOCK_INFO, CurrentState) == 14);
static_assert(offsetof(FDI_TYPE_V5::BLOCK_INFO, Status) == 14);
static_assert(offsetof(FDI_TYPE_V5::UNIT_HEADER, Status) == 10);
static_assert(offsetof(FDI_TYPE_V5::GROUP_SEQUENCE_TABLE, Status) == 10);

}  // namespace Kestrom
