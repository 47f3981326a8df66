// The plan of a small image for the elements harness: 2 to 4 blocks, each with
// its block header and a few units, each unit with its header fields and, by
// its kind, the table entries, the multi-instance record or the data bytes its
// data holds. Values are abstract (a named state or a raw number), so one plan
// is laid out in every format (element_layout.h).
#pragma once

#include <cstdint>
#include <vector>

#include "harness_format.h"
#include "plan_io.h"

namespace fdipack_fuzz {

enum class BlockState : std::uint8_t { Write, Updating, Erasing, Recover, Erased, Raw, kCount };
enum class UnitKind : std::uint8_t { Single, Multi, Group, Sequence, Fragment, OtherAttribute, kCount };
enum class UnitStatus : std::uint8_t { Valid, Invalid, NotUsed, Raw, kCount };
enum class EntryStatus : std::uint8_t { Valid, Empty, Raw, kCount };
enum class InstanceState : std::uint8_t { Invalid, Valid, Empty, Allocating, Raw, kCount };

struct EntryPlan {
    std::uint16_t logBlk = 0;
    std::uint16_t instance = 1;
    std::uint16_t size = 1;
    EntryStatus status = EntryStatus::Valid;
    std::uint8_t rawStatus = 0;
    bool operator==(const EntryPlan&) const = default;
};

struct InstancePlan {
    InstanceState state = InstanceState::Valid;
    std::uint8_t raw = 0;
    bool operator==(const InstancePlan&) const = default;
};

struct UnitPlan {
    UnitKind kind = UnitKind::Single;
    std::uint8_t otherAttribute = 0;  // the raw attribute nibble of OtherAttribute
    std::uint16_t id = 0;
    std::uint8_t type = 0;
    UnitStatus status = UnitStatus::Valid;
    std::uint16_t rawStatus = 0;
    std::uint16_t size = 1;      // in granularity units
    bool ownOffset = false;      // Offset as given, not directly below the data before
    std::uint16_t offset = 0;
    std::uint16_t table = 0;     // table number (version 5 headers only)
    std::uint8_t fill = 0;       // data bytes are fill, fill + 1, ...
    bool fillWhole = false;      // fill all Size units, not only the first kFilledUnits
    std::vector<EntryPlan> entries;  // group and sequence tables
    std::uint16_t instanceSize = 4;  // multi-instance record
    std::uint16_t instanceCount = 3;
    std::vector<InstancePlan> instances;  // statuses, instance 0 first
    bool operator==(const UnitPlan&) const = default;
};

struct BlockPlan {
    BlockState state = BlockState::Write;
    std::uint8_t rawStatus = 0;
    bool erasedNumber = false;  // LogicalBlockNum erased rather than `logical`
    std::uint16_t logical = 0;
    bool damagedState = false;  // CurrentState other than 0xF0F0
    std::vector<UnitPlan> units;
    bool operator==(const BlockPlan&) const = default;
};

struct ImagePlan {
    Geometry geometry = Geometry::Standard;  // Large: two blocks of 131072 bytes
    bool coarse = false;       // granularity 128 instead of 32
    std::vector<BlockPlan> blocks;
    bool operator==(const ImagePlan&) const = default;

    static constexpr std::uint64_t kSmallBlockSize = 4096;
    std::uint64_t BlockSize() const { return BlockSizeOf(geometry, kSmallBlockSize); }
    std::uint64_t Granularity() const { return coarse ? 128 : 32; }
};

inline constexpr std::size_t kMaxUnitsPerBlock = 10;
// Data bytes written for a unit unless it says fillWhole: a large Size then
// only tests the bounds, and the header lists stay short, so that a run stays
// quick; a unit filled whole can run a header list past its block's end.
inline constexpr std::int64_t kFilledUnits = 16;
inline constexpr std::size_t kMaxEntries = 12;
inline constexpr std::size_t kMaxInstanceStates = 12;

template <class Io>
void Describe(Io& io, EntryPlan& entry) {
    Small(io, entry.logBlk, std::uint16_t{4});
    Small(io, entry.instance, std::uint16_t{4});
    Small(io, entry.size, std::uint16_t{4});
    Choice(io, entry.status);
    if (entry.status == EntryStatus::Raw) io.Range(entry.rawStatus, std::uint8_t{0}, std::uint8_t{0xFF});
}

template <class Io>
void Describe(Io& io, InstancePlan& instance) {
    Choice(io, instance.state);
    if (instance.state == InstanceState::Raw) io.Range(instance.raw, std::uint8_t{0}, std::uint8_t{0xFF});
}

template <class Io>
void Describe(Io& io, UnitPlan& unit) {
    Choice(io, unit.kind);
    if (unit.kind == UnitKind::OtherAttribute) io.Range(unit.otherAttribute, std::uint8_t{0}, std::uint8_t{15});
    Small(io, unit.id, std::uint16_t{3});
    Small(io, unit.type, std::uint8_t{0}, std::uint8_t{15});
    Choice(io, unit.status);
    if (unit.status == UnitStatus::Raw) io.Range(unit.rawStatus, std::uint16_t{0}, std::uint16_t{0xFFFF});
    Small(io, unit.size, std::uint16_t{4});
    Flag(io, unit.ownOffset);
    if (unit.ownOffset) Small(io, unit.offset, std::uint16_t{40});
    Small(io, unit.table, std::uint16_t{3});
    io.Range(unit.fill, std::uint8_t{0}, std::uint8_t{0xFF});
    RareFlag(io, unit.fillWhole);
    switch (unit.kind) {
        case UnitKind::Group:
        case UnitKind::Sequence:
            List(io, unit.entries, kMaxEntries, [](Io& item, EntryPlan& entry) { Describe(item, entry); });
            break;
        case UnitKind::Multi:
            Small(io, unit.instanceSize, std::uint16_t{10});
            Small(io, unit.instanceCount, std::uint16_t{6});
            List(io, unit.instances, kMaxInstanceStates, [](Io& item, InstancePlan& instance) { Describe(item, instance); });
            break;
        default:
            break;
    }
}

template <class Io>
void Describe(Io& io, BlockPlan& block) {
    Choice(io, block.state);
    if (block.state == BlockState::Raw) io.Range(block.rawStatus, std::uint8_t{0}, std::uint8_t{0xFF});
    Flag(io, block.erasedNumber);
    if (!block.erasedNumber) Small(io, block.logical, std::uint16_t{4});
    Flag(io, block.damagedState);
    List(io, block.units, kMaxUnitsPerBlock, [](Io& item, UnitPlan& unit) { Describe(item, unit); });
}

template <class Io>
void Describe(Io& io, ImagePlan& plan) {
    Describe(io, plan.geometry);
    Flag(io, plan.coarse);
    std::size_t blocks = plan.blocks.size();
    if (plan.geometry == Geometry::Large)
        blocks = 2;
    else
        io.Range(blocks, std::size_t{2}, std::size_t{4});
    plan.blocks.resize(blocks);
    for (auto& block : plan.blocks) Describe(io, block);
}

// The input of the elements harness: a plan, then the version and the byte
// order it is laid out in.
struct ElementsInput {
    ImagePlan plan;
    bool version5 = false;
    bool bigEndian = false;
    bool operator==(const ElementsInput&) const = default;
};

template <class Io>
void Describe(Io& io, ElementsInput& input) {
    Describe(io, input.plan);
    Flag(io, input.version5);
    Flag(io, input.bigEndian);
}

}  // namespace fdipack_fuzz
