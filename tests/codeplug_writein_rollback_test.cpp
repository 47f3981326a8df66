// A write-in that fails part-way into an image whose free space is not all
// erased: the roll-back puts back the bytes it wrote over, not erased bytes.
// And a write-in whose header list is damaged so that one unit goes over
// another: the placement check must not take it for one that reads back.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include <fdipack/fdipack.h>

#include "analysis/visit_core.h"
#include "support/codeplug_data.h"
#include "support/codeplug_image.h"

using namespace Kestrom;
using fdipack_test::BlankPacked;
using fdipack_test::Block;
using fdipack_test::FailureOf;

namespace {

template <class T>
void ExpectStaleBytesRestored() {
    const auto packed = BlankPacked(T::kVersion, ByteOrder::LittleEndian, 2);
    // Stale bytes in block 0 where the map's data goes: the granule below the BLOCK_INFO.
    const auto image = Analysis::VisitCore(*packed.image, [](auto& core) { return core.Flash().WritableBytes(); });
    for (std::size_t i = 0; i < 32; ++i) image[65520 - 32 + i] = static_cast<std::uint8_t>(i);
    const auto before = packed.image->FDIRawStream();
    // The map and RT are written over them, then block 0 has no room for AB's share.
    const auto failure = FailureOf([&] { packed.pack->WriteCodeplug({Block("RT", 10), Block("AB", 70000)}, 65535); });
    EXPECT_EQ(failure.id, "RD4004_FDI_FlashFull");
    EXPECT_EQ(packed.image->FDIRawStream(), before);
}

// Slot 2 of block 0 holds a header that is neither empty nor valid, with the
// map's offset: the list runs past it, and AB, placed below that header's data,
// goes over RT's.
template <class T>
void ExpectOverlapRefused() {
    const CodeplugBlockList blocks{Block("RT", 40), Block("AB", 100)};
    const auto sound = BlankPacked(T::kVersion, ByteOrder::LittleEndian, 2);
    sound.pack->WriteCodeplug(blocks, 140);
    const auto mapOffset = Analysis::VisitCore(*sound.image, [](auto& core) { return core.Flash().UnitHeaderAt(0)->GetOffset(); });

    const auto packed = BlankPacked(T::kVersion, ByteOrder::LittleEndian, 2);
    Analysis::VisitCore(*packed.image, [&](auto& core) {
        const auto header = *core.Flash().WritableUnitHeaderAt(2 * core.Flash().kUnitHeaderSize);
        header.SetStatus(0);
        header.SetOffset(mapOffset);
    });
    const auto before = packed.image->FDIRawStream();
    const auto failure = FailureOf([&] { packed.pack->WriteCodeplug(blocks, 140); });
    EXPECT_EQ(failure.id, "RD4201_FDI_CodeplugFailure") << failure.message;
    EXPECT_EQ(packed.image->FDIRawStream(), before);
}

}  // namespace

TEST(CodeplugWriteInRollBack, BytesThatWereNotErasedAreRestored) {
    ExpectStaleBytesRestored<FDI_TYPE_V2>();
    ExpectStaleBytesRestored<FDI_TYPE_V5>();
}

TEST(CodeplugWriteInRollBack, AUnitPlacedOverAnotherIsRefused) {
    ExpectOverlapRefused<FDI_TYPE_V2>();
    ExpectOverlapRefused<FDI_TYPE_V5>();
}

// Erased ranges written one after the other are kept as one, but only over
// bytes that were erased: a byte between them that was not stays as it was.
TEST(CodeplugWriteInRollBack, ErasedRangesAreJoinedOnlyOverErasedBytes) {
    const auto image = FDIEntity::CreateFDI(2, 65536, 32, ByteOrder::LittleEndian, FDIVersion::V5x);
    Analysis::VisitCore(*image, [](auto& core) {
        auto bytes = core.Flash().WritableBytes();
        bytes[1015] = 0x00;
        const auto before = std::vector<std::uint8_t>(bytes.begin(), bytes.end());
        const std::vector<std::uint8_t> data(10, 0x5A);
        WriteJournal journal;
        for (const std::int64_t pos : {1000, 1020, 990, 1030})
            ASSERT_TRUE(core.Writer().WriteUnitData(pos, data, &journal));
        core.Writer().RollBack(journal);
        EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), before);
    });
}
