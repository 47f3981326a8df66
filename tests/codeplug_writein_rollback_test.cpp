// A write-in that fails part-way into an image whose free space is not all
// erased: the roll-back puts back the bytes it wrote over, not erased bytes.
#include <gtest/gtest.h>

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

}  // namespace

TEST(CodeplugWriteInRollBack, BytesThatWereNotErasedAreRestored) {
    ExpectStaleBytesRestored<FDI_TYPE_V2>();
    ExpectStaleBytesRestored<FDI_TYPE_V5>();
}
