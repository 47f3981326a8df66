// Lays an ImagePlan out as the bytes of one format. Every write goes through
// the bounded views of the format layer, so a plan whose offsets point outside
// its block or outside the image writes only what fits and nothing beyond.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include <fdipack/fdi.h>

#include "element_plan.h"
#include "format/block_info.h"
#include "format/record_view.h"
#include "format/unit_header.h"

namespace fdipack_fuzz {

template <class T>
class ElementLayout {
public:
    using BlockInfo = Kestrom::FDIBlockInfo<T>;
    using UnitHeader = Kestrom::FDIUnitHeader<T>;
    using Entry = Kestrom::RecordView<sizeof(typename T::GROUP_SEQUENCE_TABLE)>;
    static constexpr std::int64_t H = UnitHeader::kRecordSize;
    static constexpr std::int64_t E = Entry::kRecordSize;

    ElementLayout(const ImagePlan& plan, Kestrom::ByteOrder byteOrder)
        : m_plan(plan),
          m_order(byteOrder),
          m_blockSize(static_cast<std::int64_t>(plan.BlockSize())),
          m_granule(static_cast<std::int64_t>(plan.Granularity())) {}

    // Writes the plan over `image` (all 0xFF but for what the plan names):
    // unit data first, then the unit headers, then the block headers, so that
    // where a plan makes records overlap the headers win. Returns whether every
    // record (block header, header slot, the empty slot that ends each list,
    // unit data) has bytes of its own; only then does the image mean the same
    // in both byte orders.
    bool Write(std::span<std::uint8_t> image) {
        m_image = image;
        m_regions.clear();
        for (std::size_t b = 0; b < m_plan.blocks.size(); ++b) WriteUnitData(static_cast<std::int64_t>(b));
        for (std::size_t b = 0; b < m_plan.blocks.size(); ++b) WriteHeaders(static_cast<std::int64_t>(b));
        for (std::size_t b = 0; b < m_plan.blocks.size(); ++b) WriteBlockInfo(static_cast<std::int64_t>(b));
        return RegionsApart();
    }

private:
    struct Region {
        std::int64_t begin, end;
    };

    std::int64_t BlockStart(std::int64_t b) const { return b * m_blockSize; }

    // The Offset of each unit of block b: as given, or directly below the data
    // of the previous unit that was placed that way.
    std::vector<std::uint64_t> Offsets(std::int64_t b) const {
        std::vector<std::uint64_t> offsets;
        std::uint64_t stacked = 0;
        for (const auto& unit : m_plan.blocks[static_cast<std::size_t>(b)].units) {
            if (!unit.ownOffset) stacked += unit.size;
            offsets.push_back((unit.ownOffset ? unit.offset : stacked) & 0xFFFF);
        }
        return offsets;
    }

    void WriteUnitData(std::int64_t b) {
        const auto& units = m_plan.blocks[static_cast<std::size_t>(b)].units;
        const auto offsets = Offsets(b);
        for (std::size_t i = 0; i < units.size(); ++i) {
            const auto& unit = units[i];
            const std::int64_t data =
                BlockStart(b) + m_blockSize - 16 - static_cast<std::int64_t>(offsets[i]) * m_granule;
            const std::int64_t length = std::int64_t{unit.size} * m_granule;
            const std::int64_t begin = std::clamp<std::int64_t>(data, 0, Length());
            const std::int64_t end = std::clamp<std::int64_t>(data + length, 0, Length());
            if (begin >= end) continue;
            m_regions.push_back({begin, end});  // what reading the unit may read
            const std::int64_t filled = unit.fillWhole ? end : std::min(end, begin + kFilledUnits * m_granule);
            const auto bytes = *Kestrom::MutableBytesAt(m_image, begin, filled - begin);
            const bool table = unit.kind == UnitKind::Group || unit.kind == UnitKind::Sequence;
            if (table) {
                std::fill(bytes.begin(), bytes.end(), std::uint8_t{0xFF});
                WriteEntries(unit, data, data + length);
            } else {
                FillRamp(bytes, static_cast<std::uint8_t>(unit.fill + (begin - data)));
            }
            if (unit.kind == UnitKind::Multi) WriteMultiInstance(unit, data, data + length);
        }
    }

    // bytes[k] = first + k (mod 256), copied from a ramp 256 bytes at a time
    // rather than byte by byte: a filled unit is up to a block long, and each
    // step of a loop costs a comparison that the fuzzer's coverage records.
    static void FillRamp(std::span<std::uint8_t> bytes, std::uint8_t first) {
        static constexpr auto kRamp = [] {
            std::array<std::uint8_t, 512> ramp{};
            for (std::size_t k = 0; k < ramp.size(); ++k) ramp[k] = static_cast<std::uint8_t>(k);
            return ramp;
        }();
        for (std::size_t k = 0; k < bytes.size(); k += 256)
            std::copy_n(kRamp.begin() + first, std::min<std::size_t>(256, bytes.size() - k),
                        bytes.begin() + static_cast<std::ptrdiff_t>(k));
    }

    void WriteEntries(const UnitPlan& unit, std::int64_t data, std::int64_t end) {
        using F = typename T::TableEntryFields;
        for (std::size_t k = 0; k < unit.entries.size(); ++k) {
            const std::int64_t pos = data + static_cast<std::int64_t>(k) * E;
            if (pos + E > end) break;
            const auto view = Kestrom::ViewAt<Entry>(m_image, pos);
            if (!view) continue;
            const auto& entry = unit.entries[k];
            view->template Set<typename F::LogBlk>(entry.logBlk, m_order);
            view->template Set<typename F::Instance>(entry.instance, m_order);
            view->template Set<typename F::Size>(entry.size, m_order);
            view->template Set<typename F::Status>(EntryStatusValue(entry), m_order);
        }
    }

    void WriteMultiInstance(const UnitPlan& unit, std::int64_t data, std::int64_t end) {
        if (data + 4 > end) return;
        Kestrom::Write16At(m_image, data, unit.instanceSize, m_order);
        Kestrom::Write16At(m_image, data + 2, unit.instanceCount, m_order);
        for (std::size_t i = 0; i < unit.instances.size(); ++i) {
            const int value = InstanceStatusValue(unit.instances[i]);
            constexpr bool kNibbles = T::StatusAreaSize(2) == 1;  // version 2: two statuses a byte
            const std::int64_t pos = data + 4 + static_cast<std::int64_t>(kNibbles ? i / 2 : i);
            const auto byte = pos < end ? Kestrom::MutableBytesAt(m_image, pos, 1) : std::nullopt;
            if (!byte) break;
            if (kNibbles) {
                const int shift = i % 2 == 0 ? 4 : 0;
                (*byte)[0] = static_cast<std::uint8_t>(((*byte)[0] & ~(0xF << shift)) | ((value & 0xF) << shift));
            } else {
                (*byte)[0] = static_cast<std::uint8_t>(value);
            }
        }
    }

    void WriteHeaders(std::int64_t b) {
        const auto& units = m_plan.blocks[static_cast<std::size_t>(b)].units;
        const auto offsets = Offsets(b);
        for (std::size_t i = 0; i <= units.size(); ++i) {
            const std::int64_t pos = BlockStart(b) + static_cast<std::int64_t>(i) * H;
            m_regions.push_back({pos, pos + H});  // the last one is the empty slot ending the list
            if (i == units.size()) break;
            const auto header = Kestrom::ViewAt<UnitHeader>(m_image, pos);
            if (!header) break;
            const auto& unit = units[i];
            header->SetId(unit.id, m_order);
            header->SetTable(unit.table, m_order);
            header->SetSize(unit.size, m_order);
            header->SetOffset(offsets[i], m_order);
            header->SetAttribute(AttributeValue(unit), m_order);
            header->SetType(unit.type, m_order);
            header->SetPad(m_order);
            header->SetStatus(UnitStatusValue(unit), m_order);
        }
    }

    void WriteBlockInfo(std::int64_t b) {
        const auto& block = m_plan.blocks[static_cast<std::size_t>(b)];
        const std::int64_t pos = BlockStart(b) + m_blockSize - 16;
        m_regions.push_back({pos, pos + 16});
        const auto info = Kestrom::ViewAt<BlockInfo>(m_image, pos);
        if (!info) return;
        std::fill(info->Bytes().begin(), info->Bytes().end(), std::uint8_t{0});
        info->SetEraseCount(0xFFFFFFFF, m_order);
        info->SetPhysicalEraseCount(0xFFFFFFFF, m_order);
        info->SetStatus(BlockStatusValue(block), m_order);
        info->SetLogicalBlockNum(block.erasedNumber ? T::kErasedLogicalBlockNum : block.logical, m_order);
        info->SetPhysicalCopy(1, m_order);
        info->SetCurrentState(block.damagedState ? 0xF0F1 : BlockInfo::kValidState, m_order);
    }

    bool RegionsApart() {
        std::sort(m_regions.begin(), m_regions.end(), [](const Region& a, const Region& b) { return a.begin < b.begin; });
        for (std::size_t i = 1; i < m_regions.size(); ++i)
            if (m_regions[i].begin < m_regions[i - 1].end) return false;
        return true;
    }

    static std::uint64_t BlockStatusValue(const BlockPlan& block) {
        switch (block.state) {
            case BlockState::Write: return T::BLOCK_STATUS_WRITE;
            case BlockState::Updating: return T::BLOCK_STATUS_UPDATING;
            case BlockState::Erasing: return T::BLOCK_STATUS_ERASING;
            case BlockState::Recover: return T::BLOCK_STATUS_RECOVER;
            case BlockState::Erased: return 0xFF;
            default: return block.rawStatus;
        }
    }

    static std::uint64_t AttributeValue(const UnitPlan& unit) {
        switch (unit.kind) {
            case UnitKind::Single: return T::UNIT_ATTR_SINGLE_INSTANCE;
            case UnitKind::Multi: return T::UNIT_ATTR_MULTI_INSTANCE;
            case UnitKind::Group: return T::UNIT_ATTR_GROUP_TABLE;
            case UnitKind::Sequence: return T::UNIT_ATTR_SEQUENCE_TABLE;
            case UnitKind::Fragment: return T::UNIT_ATTR_DATA_FRAGMENT;
            default: return unit.otherAttribute;
        }
    }

    static std::uint64_t UnitStatusValue(const UnitPlan& unit) {
        switch (unit.status) {
            case UnitStatus::Valid: return T::UNIT_STATUS_VALID;
            case UnitStatus::Invalid: return T::UNIT_STATUS_INVALID;
            case UnitStatus::NotUsed:
                // Version 5 has no such state: a status that is none of its states.
                if constexpr (requires { T::UNIT_STATUS_NOT_USED; })
                    return T::UNIT_STATUS_NOT_USED;
                else
                    return 0x0707;
            default: return unit.rawStatus;
        }
    }

    static std::uint64_t EntryStatusValue(const EntryPlan& entry) {
        switch (entry.status) {
            case EntryStatus::Valid: return T::TABLE_ENTRY_VALID;
            case EntryStatus::Empty: return T::TABLE_ENTRY_EMPTY;
            default: return entry.rawStatus;
        }
    }

    static int InstanceStatusValue(const InstancePlan& instance) {
        switch (instance.state) {
            case InstanceState::Invalid: return T::MI_INVALID;
            case InstanceState::Valid: return T::MI_VALID;
            case InstanceState::Empty: return T::MI_EMPTY;
            case InstanceState::Allocating: return T::MI_ALLOCATING;
            default: return instance.raw;
        }
    }

    std::int64_t Length() const { return static_cast<std::int64_t>(m_image.size()); }

    const ImagePlan& m_plan;
    Kestrom::ByteOrder m_order;
    std::int64_t m_blockSize;
    std::int64_t m_granule;
    std::span<std::uint8_t> m_image;
    std::vector<Region> m_regions;
};

}  // namespace fdipack_fuzz
