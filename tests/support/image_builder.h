// Lays out flash images by hand, block header by block header and unit by unit,
// in either version and byte order, so that a test case reads like the bytes on
// flash: unit headers in their slots, table entries, multi-instance records and
// data bytes at the positions the headers name. Positions are absolute image
// offsets.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include <fdipack/fdi.h>

#include "core/fdi_core.h"
#include "format/block_info.h"
#include "format/record_view.h"
#include "format/unit_header.h"

namespace fdipack_test {

template <class T>
class ImageBuilder {
public:
    using BlockInfo = Kestrom::FDIBlockInfo<T>;
    using UnitHeader = Kestrom::FDIUnitHeader<T>;
    static constexpr int kHeaderSize = static_cast<int>(UnitHeader::GetSize());
    static constexpr int kEntrySize = static_cast<int>(sizeof(typename T::GROUP_SEQUENCE_TABLE));

    ImageBuilder(int blocks, int blockSize, Kestrom::ByteOrder byteOrder = Kestrom::ByteOrder::LittleEndian,
                 int granularity = 32)
        : m_blocks(blocks), m_blockSize(static_cast<std::size_t>(blockSize)), m_granularity(granularity),
          m_byteOrder(byteOrder),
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

    // Blocks 0 .. n-1 in use, block k carrying logical number k.
    ImageBuilder& BlocksInUse(int n) {
        for (int k = 0; k < n; ++k) Block(k, static_cast<std::uint64_t>(k));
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
        UnitHeader header(Span().subspan(HeaderPos(block, slot)).template first<UnitHeader::kRecordSize>());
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

    // A unit header and its data bytes, at the position its Offset names.
    ImageBuilder& Header(int block, int slot, const Unit& unit, const std::vector<std::uint8_t>& data) {
        Header(block, slot, unit);
        return Bytes(DataPos(block, unit.offset), data);
    }

    ImageBuilder& Bytes(std::size_t pos, const std::vector<std::uint8_t>& bytes) {
        std::copy(bytes.begin(), bytes.end(), m_bytes.begin() + static_cast<std::ptrdiff_t>(pos));
        return *this;
    }

    // One entry of a group or sequence table.
    struct Entry {
        std::uint64_t logBlk = 0;
        std::uint64_t instance = 1;
        std::uint64_t size = 1;
        std::uint64_t status = T::TABLE_ENTRY_VALID;
    };

    // A table unit (group or sequence): its header, then its entries packed
    // from the first byte of its data.
    ImageBuilder& Table(int block, int slot, const Unit& unit, const std::vector<Entry>& entries) {
        Header(block, slot, unit);
        return Entries(DataPos(block, unit.offset), entries);
    }

    ImageBuilder& Entries(std::size_t pos, const std::vector<Entry>& entries) {
        using F = typename T::TableEntryFields;
        for (const auto& entry : entries) {
            Kestrom::RecordView<kEntrySize> view(Span().subspan(pos).template first<kEntrySize>());
            view.template Set<typename F::LogBlk>(entry.logBlk, m_byteOrder);
            view.template Set<typename F::Instance>(entry.instance, m_byteOrder);
            view.template Set<typename F::Size>(entry.size, m_byteOrder);
            view.template Set<typename F::Status>(entry.status, m_byteOrder);
            pos += kEntrySize;
        }
        return *this;
    }

    enum class State { Empty, Allocating, Valid, Invalid };

    // A multi-instance unit: its header, then the record: instance size, the
    // number of states given, one status per instance, then `instances`.
    ImageBuilder& MultiInstance(int block, int slot, Unit unit, std::uint64_t instanceSize,
                                const std::vector<State>& states, const std::vector<std::uint8_t>& instances) {
        unit.attribute = T::UNIT_ATTR_MULTI_INSTANCE;
        Header(block, slot, unit);
        const std::size_t record = DataPos(block, unit.offset);
        Kestrom::Write16At(Span(), static_cast<std::int64_t>(record), instanceSize, m_byteOrder);
        Kestrom::Write16At(Span(), static_cast<std::int64_t>(record + 2), states.size(), m_byteOrder);
        for (std::size_t i = 0; i < states.size(); ++i) SetInstanceStatus(record, i, StatusValue(states[i]));
        return Bytes(InstancesPos(record, states.size()), instances);
    }

    // Where a fragmented element's units and the free slots after them lie.
    struct Fragmented {
        std::vector<std::uint8_t> bytes;  // the element's bytes, in table order
        std::size_t groupHeader = 0, groupData = 0;
        std::vector<std::size_t> sequenceHeaders, sequenceData, fragmentHeaders;
        int nextTableSlot = 0, nextFragmentSlot = 0;
        std::uint64_t nextTableOffset = 0, nextFragmentOffset = 0;
    };

    // A fragmented element laid out plainly, each block carrying its own number
    // as logical block: the group table in slot 0 of `tableBlock`, then one
    // sequence table (Size 1) per group entry, and the data fragments in
    // `fragmentBlock`, those of group entry k with table number k.
    // fragmentSizes[k] lists the Size of each fragment that group entry k's
    // sequence table names. Each fragment holds its own byte pattern.
    Fragmented FragmentedElement(std::uint64_t id, const std::vector<std::vector<std::uint64_t>>& fragmentSizes,
                                 int tableBlock = 0, int fragmentBlock = 1) {
        Fragmented out;
        const auto granule = static_cast<std::uint64_t>(m_granularity);
        const std::uint64_t groups = fragmentSizes.size();
        const std::uint64_t groupUnits = std::max<std::uint64_t>(1, (groups * kEntrySize + granule - 1) / granule);
        std::vector<Entry> groupEntries;
        for (std::uint64_t k = 0; k < groups; ++k)
            groupEntries.push_back({.logBlk = static_cast<std::uint64_t>(tableBlock), .instance = k + 1});
        Table(tableBlock, 0, {.id = id, .size = groupUnits, .offset = groupUnits, .attribute = T::UNIT_ATTR_GROUP_TABLE},
              groupEntries);
        out.groupHeader = HeaderPos(tableBlock, 0);
        out.groupData = DataPos(tableBlock, groupUnits);

        std::uint64_t tableOffset = groupUnits;
        std::uint64_t fragmentOffset = 0;
        int fragmentSlot = 0;
        for (std::uint64_t k = 0; k < groups; ++k) {
            std::vector<Entry> entries;
            for (std::size_t j = 0; j < fragmentSizes[k].size(); ++j) {
                const std::uint64_t size = fragmentSizes[k][j];
                fragmentOffset += size;
                std::vector<std::uint8_t> data(size * granule);
                const auto pattern = static_cast<std::uint8_t>(0x11 * (out.fragmentHeaders.size() + 1));
                for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(pattern + i);
                out.fragmentHeaders.push_back(HeaderPos(fragmentBlock, fragmentSlot));
                Header(fragmentBlock, fragmentSlot++,
                       {.id = id, .size = size, .offset = fragmentOffset, .attribute = T::UNIT_ATTR_DATA_FRAGMENT, .table = k},
                       data);
                out.bytes.insert(out.bytes.end(), data.begin(), data.end());
                entries.push_back({.logBlk = static_cast<std::uint64_t>(fragmentBlock), .instance = j + 1, .size = size});
            }
            ++tableOffset;
            const int slot = static_cast<int>(k) + 1;
            out.sequenceHeaders.push_back(HeaderPos(tableBlock, slot));
            out.sequenceData.push_back(DataPos(tableBlock, tableOffset));
            Table(tableBlock, slot, {.id = id, .size = 1, .offset = tableOffset, .attribute = T::UNIT_ATTR_SEQUENCE_TABLE},
                  entries);
        }
        out.nextTableSlot = static_cast<int>(groups) + 1;
        out.nextTableOffset = tableOffset + 1;
        out.nextFragmentSlot = fragmentSlot;
        out.nextFragmentOffset = fragmentOffset + 1;
        return out;
    }

    // The view over the header at `pos`, to change one field of a laid-out unit.
    UnitHeader HeaderAt(std::size_t pos) {
        return UnitHeader(Span().subspan(pos).template first<UnitHeader::kRecordSize>());
    }
    Kestrom::ByteOrder Order() const { return m_byteOrder; }

    // Where instance 0 of a record of n instances starts.
    static std::size_t InstancesPos(std::size_t record, std::size_t n) {
        return record + 4 + static_cast<std::size_t>(T::StatusAreaSize(static_cast<std::int64_t>(n)));
    }

    // Image offset of the first data byte of a unit with this Offset in `block`.
    std::size_t DataPos(int block, std::uint64_t offset, std::uint64_t granularity) const {
        return static_cast<std::size_t>(block + 1) * m_blockSize - 16 - offset * granularity;
    }
    std::size_t DataPos(int block, std::uint64_t offset) const {
        return DataPos(block, offset, static_cast<std::uint64_t>(m_granularity));
    }
    std::size_t HeaderPos(int block, int slot) const {
        return static_cast<std::size_t>(block) * m_blockSize + static_cast<std::size_t>(slot) * kHeaderSize;
    }
    std::size_t BlockStart(int block) const { return static_cast<std::size_t>(block) * m_blockSize; }

    // An engine over these bytes with this geometry, as a created image, so
    // that no validation stands between a case and the step it tests.
    std::unique_ptr<Kestrom::FDICore<T>> Core() const {
        auto core = std::make_unique<Kestrom::FDICore<T>>(static_cast<std::uint64_t>(m_blocks), m_blockSize,
                                                          static_cast<std::uint64_t>(m_granularity), m_byteOrder);
        std::copy(m_bytes.begin(), m_bytes.end(), core->Flash().WritableBytes().begin());
        return core;
    }

    const std::vector<std::uint8_t>& bytes() const { return m_bytes; }
    std::vector<std::uint8_t>& bytes() { return m_bytes; }

private:
    std::span<std::uint8_t> Span() { return std::span<std::uint8_t>(m_bytes); }

    BlockInfo BlockInfoOf(int block) {
        const auto pos = static_cast<std::size_t>(block + 1) * m_blockSize - 16;
        return BlockInfo(Span().subspan(pos).template first<16>());
    }

    static int StatusValue(State state) {
        switch (state) {
            case State::Empty: return T::MI_EMPTY;
            case State::Allocating: return T::MI_ALLOCATING;
            case State::Valid: return T::MI_VALID;
            case State::Invalid: return T::MI_INVALID;
        }
        return T::MI_EMPTY;
    }

    // Version 2 packs two 4-bit statuses into a byte (even instances in the
    // high nibble); version 5 gives each instance a byte.
    void SetInstanceStatus(std::size_t record, std::size_t instance, int value) {
        constexpr bool kNibbles = T::StatusAreaSize(2) == 1;
        if constexpr (kNibbles) {
            auto& byte = m_bytes[record + 4 + instance / 2];
            const int shift = instance % 2 == 0 ? 4 : 0;
            byte = static_cast<std::uint8_t>((byte & ~(0xF << shift)) | (value << shift));
        } else {
            m_bytes[record + 4 + instance] = static_cast<std::uint8_t>(value);
        }
    }

    int m_blocks;
    std::size_t m_blockSize;
    int m_granularity;
    Kestrom::ByteOrder m_byteOrder;
    std::vector<std::uint8_t> m_bytes;
};

}  // namespace fdipack_test
