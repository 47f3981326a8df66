// The plan of one write_read input: the format and geometry of a blank image,
// the codeplug size, and a codeplug block list. A block's bytes are a counting
// pattern from a fill byte: the packer never looks at data bytes, only at their
// number, so the input spends its bytes on ids and lengths.
#pragma once

#include <cstdint>
#include <vector>

#include <fdipack/fdi.h>

#include "harness_format.h"
#include "image_mutation.h"
#include "plan_io.h"

namespace fdipack_fuzz {

enum class BlockName : std::uint8_t { RT, AB, CD, Raw, kCount };

struct CodeplugBlockPlan {
    BlockName name = BlockName::RT;
    std::uint16_t rawId = 0;
    std::uint16_t length = 16;
    std::uint8_t fill = 0;
    bool operator==(const CodeplugBlockPlan&) const = default;

    std::uint16_t Id() const {
        switch (name) {
            case BlockName::RT: return 0x5452;
            case BlockName::AB: return 0x4241;
            case BlockName::CD: return 0x4443;
            default: return rawId;
        }
    }
    Kestrom::ByteVector Bytes() const {
        Kestrom::ByteVector bytes(length);
        for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(fill + i);
        return bytes;
    }
};

struct CodeplugPlan {
    std::uint8_t format = 0;  // harness_format.h
    bool largeBlocks = false;
    bool coarse = false;
    std::uint8_t blocks = 2;
    std::uint32_t codeplugSize = 0;
    std::vector<CodeplugBlockPlan> codeplug;
    bool operator==(const CodeplugPlan&) const = default;

    std::uint64_t BlockSize() const { return largeBlocks ? 131072 : 65536; }
    std::uint64_t Granularity() const { return coarse ? 128 : 32; }
    Kestrom::CodeplugBlockList Blocks() const {
        Kestrom::CodeplugBlockList list;
        for (const auto& block : codeplug) list.emplace_back(block.Id(), block.Bytes());
        return list;
    }
};

inline constexpr std::size_t kMaxCodeplugBlocks = 12;

template <class Io>
void Describe(Io& io, CodeplugBlockPlan& block) {
    Choice(io, block.name);
    if (block.name == BlockName::Raw) io.Range(block.rawId, std::uint16_t{0}, std::uint16_t{0xFFFF});
    // Mostly blocks of one codeplug unit; now and then long ones cut into several.
    Small(io, block.length, std::uint16_t{1100}, std::uint16_t{6000});
    io.Range(block.fill, std::uint8_t{0}, std::uint8_t{0xFF});
}

template <class Io>
void Describe(Io& io, CodeplugPlan& plan) {
    io.Range(plan.format, std::uint8_t{0}, std::uint8_t{3});
    Flag(io, plan.largeBlocks);
    Flag(io, plan.coarse);
    // Large blocks in small numbers, to keep each run quick.
    io.Range(plan.blocks, std::uint8_t{1}, plan.largeBlocks ? std::uint8_t{3} : std::uint8_t{5});
    io.Range(plan.codeplugSize, std::uint32_t{0}, static_cast<std::uint32_t>(8 * plan.BlockSize()));
    List(io, plan.codeplug, kMaxCodeplugBlocks, [](Io& item, CodeplugBlockPlan& block) { Describe(item, block); });
}

// The input of write_read: a codeplug plan, then where it is written. Into a
// blank image made with the plan's geometry or, since the engine creates any
// geometry, with small blocks; or into an image opened from bytes (which needs
// the plan's 64 or 128 KiB blocks), blank or holding the plan's codeplug
// already, with byte changes made to it before it is opened.
struct WriteInPlan {
    CodeplugPlan codeplug;
    bool intoOpened = false;
    bool prewritten = false;
    std::vector<Mutation> mutations;
    bool smallBlocks = false;
    bool operator==(const WriteInPlan&) const = default;

    // Room for a dozen codeplug units of 1024 bytes.
    static constexpr std::uint64_t kSmallBlockSize = 16384;
};

// Three writes into blank images in four are into small blocks, which cost a
// run far less than blocks of 64 or 128 KiB.
template <class Io>
void Describe(Io& io, WriteInPlan& plan) {
    Describe(io, plan.codeplug);
    Flag(io, plan.intoOpened);
    if (!plan.intoOpened) {
        std::uint8_t pick = plan.smallBlocks ? 1 : 0;
        io.Range(pick, std::uint8_t{0}, std::uint8_t{3});
        plan.smallBlocks = pick != 0;
        return;
    }
    Flag(io, plan.prewritten);
    Describe(io, plan.mutations);
}

}  // namespace fdipack_fuzz
