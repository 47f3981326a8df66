// Lays out flash images by hand, block header by block header and unit by unit,
// in either version and byte order, so that a test case reads like the bytes on
// flash. Positions are absolute image offsets.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include <fdipack/fdi.h>

#include "format/block_info.h"
#include "format/unit_header.h"

namespace fdipack_test {

template <class T>
class ImageBuilder {
public:
    using BlockInfo = Kestrom::FDIBlockInfo<T>;
    using UnitHeader = Kestrom::FDIUnitHeader<T>;
    static constexpr int kHeaderSize = static_cast<int>(UnitHeader::GetSize());

    ImageBuilder(int blocks, int blockSize, Kestrom::ByteOrder byteOrder = Kestrom::ByteOrder::LittleEndian)
        : m_blockSize(blockSize), m_byteOrder(byteOrder),
          m_bytes(static_cast<std::size_t>(blocks) * static_cast<std::size_t>(blockSize), 0xFF) {}

    // A data block header: logical number, status and current state as given.
    ImageBuilder& Block(int block, std::uint64_t logical, std::uint64_t status = T::BLOCK_STATUS_WRITE,
                        std::uint64_t currentState = 0xF0F0) {
        auto info = BlockInfoOf(block);
        std::fill(info.Bytes().begin(), info.Bytes().end(), std::uint8_t{0});
        info.SetEraseCount(0xFFFFFFFF, m_byteOrder);
        info.SetPhysicalEraseCount(0xFFFFFFFF, m_byteOrder);
        info.SetStatus(status, m_byteOrder);
        info.SetLogicalBlockNum(logical, m_byteOrder);
        info.SetPhysicalCopy(1, m_byteOrder);
        info.SetCurrentState(currentState, m_byteOrder);
        return *this;
    }

    // Only the logical block number of an otherwise erased block header.
    ImageBuilder& LogicalNumber(int block, std::uint64_t logical) {
        BlockInfoOf(block).SetLogicalBlockNum(logical, m_byteOrder);
        return *this;
    }

    struct Unit {
        std::uint64_t id = 0;
        std::uint64_t size = 1;
        std::uint64_t offset = 1;
        std::uint64_t attribute = T::UNIT_ATTR_SINGLE_INSTANCE;
        std::uint64_t type = 0;
        std::uint64_t status = T::UNIT_STATUS_VALID;
        std::uint64_t table = 0;
    };

    // A unit header in slot `slot` of block `block`.
    ImageBuilder& Header(int block, int slot, const Unit& unit) {
        UnitHeader header(std::span<std::uint8_t>(m_bytes)
                              .subspan(static_cast<std::size_t>(HeaderPos(block, slot)))
                              .template first<UnitHeader::kRecordSize>());
        header.SetId(unit.id, m_byteOrder);
        header.SetTable(unit.table, m_byteOrder);
        header.SetSize(unit.size, m_byteOrder);
        header.SetOffset(unit.offset, m_byteOrder);
        header.SetAttribute(unit.attribute, m_byteOrder);
        header.SetType(unit.type, m_byteOrder);
        header.SetPad(m_byteOrder);
        header.SetStatus(unit.status, m_byteOrder);
        return *this;
    }

    ImageBuilder& Bytes(std::size_t pos, const std::vector<std::uint8_t>& bytes) {
        std::copy(bytes.begin(), bytes.end(), m_bytes.begin() + static_cast<std::ptrdiff_t>(pos));
        return *this;
    }

    // Image offset of the first data byte of a unit with this Offset in `block`.
    std::size_t DataPos(int block, std::uint64_t offset, std::uint64_t granularity) const {
        return static_cast<std::size_t>(block + 1) * m_blockSize - 16 - offset * granularity;
    }
    std::size_t HeaderPos(int block, int slot) const {
        return static_cast<std::size_t>(block) * m_blockSize + static_cast<std::size_t>(slot) * kHeaderSize;
    }

    const std::vector<std::uint8_t>& bytes() const { return m_bytes; }
    std::vector<std::uint8_t>& bytes() { return m_bytes; }

private:
    BlockInfo BlockInfoOf(int block) {
        const auto pos = static_cast<std::size_t>(block + 1) * m_blockSize - 16;
        return BlockInfo(std::span<std::uint8_t>(m_bytes).subspan(pos).template first<16>());
    }

    std::size_t m_blockSize;
    Kestrom::ByteOrder m_byteOrder;
    std::vector<std::uint8_t> m_bytes;
};

}  // namespace fdipack_test
