// A created image may have any geometry, block sizes and granularities that
// are no powers of two among them: the walk then divides where it would shift,
// and must place and bound unit data exactly as for the usual geometries.
#include <gtest/gtest.h>

#include "core/fdi_core.h"
#include "support/formats.h"
#include "support/image_builder.h"

using namespace Kestrom;
using fdipack_test::AllFormats;
using fdipack_test::FormatName;
using fdipack_test::FormatTest;

namespace {

constexpr int kBlock = 3000;
constexpr int kGranule = 48;

template <class F>
class OddGeometryWalk : public FormatTest<F> {};
TYPED_TEST_SUITE(OddGeometryWalk, AllFormats, FormatName);

// Block 1 of three 3000-byte blocks, 48-byte granules. The data of a unit lies
// Offset granules below its block's BLOCK_INFO; the largest Offset is the
// number of whole granules between the BLOCK_INFO and the header's two slots.
TYPED_TEST(OddGeometryWalk, UnitDataLiesOffsetGranulesBelowItsBlockInfo) {
    using Fx = TestFixture;
    const int maxOffset = (kBlock - 16 - 2 * Fx::H) / kGranule;  // 61 in both versions
    struct Case {
        int offset;
        bool found;
    };
    for (const auto& c : {Case{2, true}, Case{maxOffset, true}, Case{maxOffset + 1, false}}) {
        SCOPED_TRACE(c.offset);
        typename Fx::Builder image(3, kBlock, Fx::kOrder, kGranule);
        image.BlocksInUse(3).Header(1, 0, {.id = 4, .size = 1, .offset = static_cast<std::uint64_t>(c.offset)});
        const auto core = image.Core();
        EXPECT_EQ(core->CalculateLocation(kBlock), 2 * kBlock - 16 - c.offset * kGranule);
        EXPECT_EQ(core->FindFirst(0), c.found ? kBlock : -1);
        int size = 0;
        EXPECT_EQ(core->ValidateElement(4, 0, &size, nullptr), c.found ? kBlock : -1);
        if (c.found) {
            EXPECT_EQ(size, kGranule);
        }
    }
}

}  // namespace
