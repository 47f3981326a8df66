// HeaderList<T>: the one walk along a header list. Unit headers fill a block
// from its first byte upward, one slot after another, up to the first empty
// slot. A HeaderList reads the slots p, p + H, p + 2H, ... from a position and
// stops at the first empty slot, at a slot the bytes do not hold, or at its
// bound, and says where and why it stopped (ListEnd). Every loop over header
// slots is one of these, and the bounds they stop at are the ones below.
//
// Where a list ends depends only on the slots from the start onward, not on
// where a walk began: a walk that starts inside a list it already read ends
// where that one ended. ListEnds keeps such ends for the blocks of one image.
#pragma once

#include <cstdint>
#include <iterator>
#include <optional>
#include <span>
#include <vector>

#include "core/fdi_image.h"

namespace Kestrom {

// The bounds of header-list walks: a slot at p is read only while p < bound.
struct ListBound {
    // The block's own list: every slot lies wholly below the block's BLOCK_INFO.
    static constexpr std::int64_t OwnBlock(std::int64_t infoStart, int headerSize) noexcept {
        return infoStart - headerSize + 1;
    }
    // The engine's walk: a list without an empty slot runs on past its
    // BLOCK_INFO into the following blocks, while the slot and the one after it
    // end before the image's last BLOCK_INFO.
    static constexpr std::int64_t RunOn(std::int64_t dataLength, int blockInfoSize, int headerSize) noexcept {
        return dataLength - blockInfoSize - 2 * headerSize;
    }
    // The read-back's search for tables and fragments: every slot that starts
    // below the block's BLOCK_INFO, the last of them reaching into it where
    // the room below is not a whole number of slots (version 5 in 128 KiB blocks).
    static constexpr std::int64_t StartsBelowBlockInfo(std::int64_t infoStart) noexcept { return infoStart; }
};

// Where a walk along a header list stopped.
struct ListEnd {
    std::int64_t pos = 0;     // the first slot the walk did not take
    bool emptySlot = false;   // an empty slot stopped it; otherwise its bound or the image's end
};

template <class T>
class HeaderList {
public:
    using UnitHeader = typename FDIUnitHeader<T>::ReadOnly;
    static constexpr int kHeaderSize = static_cast<int>(UnitHeader::GetSize());

    struct Slot {
        std::int64_t pos;
        UnitHeader header;
    };

    // The list from `from` in `bytes` (an image in `order`), read while p < bound.
    HeaderList(std::span<const std::uint8_t> bytes, ByteOrder order, std::int64_t from, std::int64_t bound) noexcept
        : m_bytes(bytes), m_order(order), m_pos(from), m_bound(bound) {
        Read();
    }

    // Block `block`'s own list, from its first byte.
    static HeaderList OfBlock(const FDIImage<T>& image, std::int64_t block) noexcept {
        return From(image, block * image.BlockBytes(), block);
    }
    // Block `block`'s own list from `from`, a slot of it.
    static HeaderList From(const FDIImage<T>& image, std::int64_t from, std::int64_t block) noexcept {
        return HeaderList(image.Bytes(), image.Order(), from,
                          ListBound::OwnBlock(image.BlockInfoPosition(block), kHeaderSize));
    }
    // The engine's walk from `from`, which may run on past its block.
    static HeaderList RunOn(const FDIImage<T>& image, std::int64_t from) noexcept {
        return HeaderList(image.Bytes(), image.Order(), from,
                          ListBound::RunOn(image.DataLength(), FDIImage<T>::kBlockInfoSize, kHeaderSize));
    }

    // One pass: each slot is handed out once, in order.
    class Iterator {
    public:
        using value_type = Slot;
        using difference_type = std::ptrdiff_t;
        Iterator() = default;
        explicit Iterator(HeaderList* list) noexcept : m_list(list) {}
        Slot operator*() const noexcept { return {m_list->m_pos, *m_list->m_header}; }
        Iterator& operator++() noexcept {
            m_list->Advance();
            return *this;
        }
        void operator++(int) noexcept { ++*this; }
        bool operator==(std::default_sentinel_t) const noexcept { return !m_list->m_header; }

    private:
        HeaderList* m_list = nullptr;
    };

    Iterator begin() noexcept { return Iterator(this); }
    std::default_sentinel_t end() const noexcept { return {}; }

    // The slot the walk stands on; nothing once it has stopped.
    const std::optional<UnitHeader>& Current() const noexcept { return m_header; }
    std::int64_t Position() const noexcept { return m_pos; }
    void Advance() noexcept {
        m_pos += kHeaderSize;
        Read();
    }
    // Walks to the list's end; where the walk stopped, with why.
    ListEnd End() noexcept {
        while (m_header) Advance();
        return {m_pos, m_emptySlot};
    }

private:
    void Read() noexcept {
        m_header.reset();
        if (m_pos >= m_bound) return;
        auto header = ViewAt<UnitHeader>(m_bytes, m_pos, m_order);
        if (!header) return;
        if (header->IsEmpty()) {
            m_emptySlot = true;
            return;
        }
        m_header = header;
    }

    std::span<const std::uint8_t> m_bytes;
    ByteOrder m_order;
    std::int64_t m_pos;
    std::int64_t m_bound;
    std::optional<UnitHeader> m_header;
    bool m_emptySlot = false;
};

// ListEnds: where each block's own header list ends, learnt under one image
// stamp. What it records is exact under that stamp: every slot of a block
// before its recorded end is in use. A write that puts a header into the first
// empty slot and data below the slot after it keeps that true, and may take the
// record along to the image's new stamp (ElementWriter does); after any other
// write the record is stale, and its next use starts afresh from each block's
// first slot.
class ListEnds {
public:
    ListEnds() = default;

    // Whether the record was learnt under `stamp` for an image of `blocks` blocks.
    bool Describes(std::uint64_t stamp, std::int64_t blocks) const noexcept {
        return m_stamp != 0 && m_stamp == stamp && static_cast<std::int64_t>(m_resumeAt.size()) == blocks;
    }
    // Block `block`'s own list end, resumed from the recorded one under the
    // image's stamp, otherwise walked from its first slot, and recorded.
    template <class T>
    ListEnd OwnEnd(const FDIImage<T>& image, std::int64_t block) {
        if (!Describes(image.ImageStamp(), image.NumBlocks())) {
            m_resumeAt.assign(static_cast<std::size_t>(image.NumBlocks()), -1);
            m_stamp = image.ImageStamp();
        }
        auto& resumeAt = m_resumeAt[static_cast<std::size_t>(block)];
        auto list = resumeAt >= 0 ? HeaderList<T>::From(image, resumeAt, block) : HeaderList<T>::OfBlock(image, block);
        const auto end = list.End();
        resumeAt = end.pos;
        return end;
    }
    // The record holds for the image's new stamp: its writer kept it exact.
    void Follow(std::uint64_t stamp) noexcept { m_stamp = stamp; }
    std::uint64_t Stamp() const noexcept { return m_stamp; }

private:
    std::uint64_t m_stamp = 0;
    std::vector<std::int64_t> m_resumeAt;  // per block; -1 when not yet walked
};

// The end of block `block`'s own list, through `ends` when one is given.
template <class T>
ListEnd OwnListEnd(const FDIImage<T>& image, std::int64_t block, ListEnds* ends = nullptr) {
    return ends != nullptr ? ends->OwnEnd(image, block) : HeaderList<T>::OfBlock(image, block).End();
}

}  // namespace Kestrom
