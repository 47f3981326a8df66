// The plan of one salvage input: a codeplug written into a blank image, and
// one byte of the written image changed, or several. The codeplug is RT followed by blocks
// of distinct ids, since the oracle tells blocks apart by their units; each
// 856-byte piece of a block is one odd byte value, so that no other data size
// can match a unit's checksum by chance.
#pragma once

#include <cstdint>
#include <vector>

#include <fdipack/fdi.h>

#include "plan_io.h"

namespace fdipack_fuzz {

struct SalvageBlockPlan {
    std::uint16_t length = 16;
    std::uint8_t fill = 1;
    bool operator==(const SalvageBlockPlan&) const = default;

    Kestrom::ByteVector Bytes() const {
        Kestrom::ByteVector bytes(length);
        for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>((fill + 2 * (i / 856)) | 1);
        return bytes;
    }
};

// Where the changed byte lies: `which` picks the flash block or element,
// `offset` the byte within it (both taken modulo what there is).
enum class DamageTarget : std::uint8_t { BlockHeader, UnitHeader, Map, Unit, Anywhere, kCount };

struct DamagePlan {
    DamageTarget target = DamageTarget::Unit;
    std::uint16_t which = 0;
    std::uint32_t offset = 0;
    bool flip = true;       // flip bit `value` % 8, or else set the byte to `value`
    std::uint8_t value = 0;
    bool operator==(const DamagePlan&) const = default;
};

struct SalvagePlan {
    std::uint8_t format = 0;  // harness_format.h
    bool coarse = false;
    std::uint8_t blocks = 3;
    std::uint32_t codeplugSize = 0;
    SalvageBlockPlan rt;
    std::vector<SalvageBlockPlan> others;
    DamagePlan damage;
    std::vector<DamagePlan> more;  // further changes, after which only robustness is checked
    bool operator==(const SalvagePlan&) const = default;

    std::uint64_t Granularity() const { return coarse ? 128 : 32; }
    // RT, then "aB", "bB", ...: letters, so that the fixed headers are valid.
    Kestrom::CodeplugBlockList Blocks() const {
        Kestrom::CodeplugBlockList list{{0x5452, rt.Bytes()}};
        for (std::size_t i = 0; i < others.size(); ++i)
            list.emplace_back(static_cast<std::uint16_t>(('a' + i) | ('B' << 8)), others[i].Bytes());
        return list;
    }
};

inline constexpr std::size_t kMaxSalvageBlocks = 8;
inline constexpr std::size_t kMaxFurtherChanges = 4;

template <class Io>
void Describe(Io& io, DamagePlan& damage) {
    Choice(io, damage.target);
    io.Range(damage.which, std::uint16_t{0}, std::uint16_t{0xFFFF});
    io.Range(damage.offset, std::uint32_t{0}, std::uint32_t{0xFFFFFFFF});
    Flag(io, damage.flip);
    io.Range(damage.value, std::uint8_t{0}, std::uint8_t{0xFF});
}

template <class Io>
void Describe(Io& io, SalvageBlockPlan& block, std::uint16_t maxLength) {
    Small(io, block.length, std::uint16_t{1000}, maxLength);
    io.Range(block.fill, std::uint8_t{0}, std::uint8_t{0xFF});
}

template <class Io>
void Describe(Io& io, SalvagePlan& plan) {
    io.Range(plan.format, std::uint8_t{0}, std::uint8_t{3});
    Flag(io, plan.coarse);
    io.Range(plan.blocks, std::uint8_t{2}, std::uint8_t{4});
    io.Range(plan.codeplugSize, std::uint32_t{0}, std::uint32_t{4 * 65536});
    // RT fits one unit, so that it comes first and the map can be found.
    Describe(io, plan.rt, std::uint16_t{1000});
    List(io, plan.others, kMaxSalvageBlocks, [](Io& item, SalvageBlockPlan& block) { Describe(item, block, 4000); });
    Describe(io, plan.damage);
    List(io, plan.more, kMaxFurtherChanges, [](Io& item, DamagePlan& damage) { Describe(item, damage); });
}

}  // namespace fdipack_fuzz
