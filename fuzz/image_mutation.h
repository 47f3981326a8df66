// Byte changes aimed at the records of an image: its block headers, its header
// slots, the data of the unit in block 0's first slot (a codeplug's map), or
// anywhere. Drawn from fuzz input after a plan, they turn an image a plan made
// into the damaged or foreign images a host meets.
#pragma once

#include <cstdint>
#include <vector>

#include "core/fdi_core.h"
#include "plan_io.h"

namespace fdipack_fuzz {

enum class Region : std::uint8_t { BlockHeader, HeaderSlot, MapData, Anywhere, kCount };
enum class Change : std::uint8_t { Zero, Erased, FlipBit, Raw, kCount };

struct Mutation {
    Region region = Region::HeaderSlot;
    std::uint8_t block = 0;
    std::uint16_t slot = 0;
    std::uint32_t offset = 0;
    Change change = Change::FlipBit;
    std::uint8_t value = 0;
    bool operator==(const Mutation&) const = default;
};

inline constexpr std::size_t kMaxMutations = 16;

template <class Io>
void Describe(Io& io, Mutation& m) {
    Choice(io, m.region);
    io.Range(m.block, std::uint8_t{0}, std::uint8_t{7});
    Small(io, m.slot, std::uint16_t{24});
    io.Range(m.offset, std::uint32_t{0}, std::uint32_t{0xFFFFFFFF});
    Choice(io, m.change);
    io.Range(m.value, std::uint8_t{0}, std::uint8_t{0xFF});
}

template <class Io>
void Describe(Io& io, std::vector<Mutation>& mutations) {
    List(io, mutations, kMaxMutations, [](Io& item, Mutation& m) { Describe(item, m); });
}

template <class T>
void Apply(Kestrom::FDICore<T>& core, const Mutation& m) {
    using Core = Kestrom::FDICore<T>;
    const auto image = core.Flash().WritableBytes();
    if (image.empty()) return;
    const auto blockSize = static_cast<std::int64_t>(core.BlockSize());
    const auto blocks = static_cast<std::int64_t>(core.Blocks());
    const std::int64_t block = blocks > 0 ? m.block % blocks : 0;
    std::int64_t pos = -1;
    switch (m.region) {
        case Region::BlockHeader: pos = (block + 1) * blockSize - 16 + m.offset % 16; break;
        case Region::HeaderSlot:
            pos = block * blockSize + std::int64_t{m.slot} * Core::kUnitHeaderSize + m.offset % Core::kUnitHeaderSize;
            break;
        case Region::MapData: {
            const int data = core.CalculateLocation(0);
            if (data >= 0) pos = data + m.offset % 128;
            break;
        }
        default: pos = static_cast<std::int64_t>(m.offset % image.size()); break;
    }
    if (pos < 0 || pos >= static_cast<std::int64_t>(image.size())) return;
    auto& byte = image[static_cast<std::size_t>(pos)];
    switch (m.change) {
        case Change::Zero: byte = 0x00; break;
        case Change::Erased: byte = 0xFF; break;
        case Change::FlipBit: byte = static_cast<std::uint8_t>(byte ^ (1u << (m.value % 8))); break;
        default: byte = m.value; break;
    }
}

template <class T>
void Apply(Kestrom::FDICore<T>& core, const std::vector<Mutation>& mutations) {
    for (const auto& m : mutations) Apply(core, m);
}

}  // namespace fdipack_fuzz
