// The header-list walk: where it stops and why, under each of its bounds.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/header_list.h"

using namespace Kestrom;

namespace {

// A version 5 block of 128 KiB: the 131056 bytes below its BLOCK_INFO are not
// a whole number of 12-byte slots, so the slot at 131052 reaches 8 bytes into it.
constexpr std::int64_t kBlockSize = 131072;
constexpr std::int64_t kInfoStart = kBlockSize - 16;
constexpr int H = 12;

// Every slot of the block in use (status 0: neither empty nor valid), up to
// the block's end, BLOCK_INFO included, but for an empty slot at `emptyAt`.
std::vector<std::uint8_t> Block(std::int64_t emptyAt = -1) {
    std::vector<std::uint8_t> bytes(kBlockSize, 0);
    if (emptyAt >= 0) std::fill_n(bytes.begin() + emptyAt, H, std::uint8_t{0xFF});
    return bytes;
}

ListEnd EndOf(const std::vector<std::uint8_t>& bytes, std::int64_t from, std::int64_t bound) {
    return HeaderList<FDI_TYPE_V5>(bytes, ByteOrder::LittleEndian, from, bound).End();
}

TEST(HeaderList, StopsAtTheFirstEmptySlotOrAtItsBound) {
    struct Case {
        const char* what;
        std::int64_t emptyAt, from, bound;
        ListEnd end;
    };
    const Case cases[] = {
        {"an empty slot ends the list", 5 * H, 0, ListBound::OwnBlock(kInfoStart, H), {5 * H, true}},
        {"from inside the list, the same end", 5 * H, 3 * H, ListBound::OwnBlock(kInfoStart, H), {5 * H, true}},
        {"from the empty slot, nothing", 5 * H, 5 * H, ListBound::OwnBlock(kInfoStart, H), {5 * H, true}},
        {"an empty slot at the bound is not read", 10921 * H, 0, ListBound::OwnBlock(kInfoStart, H), {10921 * H, false}},
        {"the own list takes no slot that reaches the BLOCK_INFO", -1, 0, ListBound::OwnBlock(kInfoStart, H),
         {131052, false}},
        {"the table search takes the slot that starts below it", -1, 0, ListBound::StartsBelowBlockInfo(kInfoStart),
         {131064, false}},
        {"the run-on walk keeps a slot and the next below the last BLOCK_INFO", -1, 0,
         ListBound::RunOn(kBlockSize, 16, H), {131040, false}},
        {"the bytes end before the bound", -1, 131052, kBlockSize + 100, {131064, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto end = EndOf(Block(c.emptyAt), c.from, c.bound);
        EXPECT_EQ(end.pos, c.end.pos);
        EXPECT_EQ(end.emptySlot, c.end.emptySlot);
    }
}

TEST(HeaderList, HandsOutEachSlotOnceInOrder) {
    const auto bytes = Block(4 * H);
    HeaderList<FDI_TYPE_V5> list(bytes, ByteOrder::LittleEndian, H, ListBound::OwnBlock(kInfoStart, H));
    std::vector<std::int64_t> seen;
    for (const auto& slot : list) seen.push_back(slot.pos);
    EXPECT_EQ(seen, (std::vector<std::int64_t>{H, 2 * H, 3 * H}));
    EXPECT_EQ(list.End().pos, 4 * H);
}

}  // namespace
