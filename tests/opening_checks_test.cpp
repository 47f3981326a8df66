// The checks opening makes of an image's layout before it trusts it, at the
// edges of the format: where a header list ends, and how many blocks may be free.
#include <gtest/gtest.h>

#include <fdipack/fdipack.h>

#include "support/expect_custom.h"
#include "support/formats.h"
#include "support/image_builder.h"

using namespace Kestrom;
using fdipack_test::AllFormats;
using fdipack_test::ErrorIdOf;
using fdipack_test::FormatName;
using fdipack_test::FormatTest;

namespace {

template <class F>
class OpeningChecks : public FormatTest<F> {
protected:
    using Base = FormatTest<F>;
    using typename Base::T;

    // "" when the bytes open, else the identifier of the refusal.
    static std::string OpeningError(const std::vector<std::uint8_t>& bytes) {
        return ErrorIdOf([&] { (void)FDIEntity::CreateFDI(bytes, T::kVersion, Base::kOrder); });
    }
};
TYPED_TEST_SUITE(OpeningChecks, AllFormats, FormatName);

// A block's header list ends at its first erased 4-byte word, and an image is
// taken for the version only where some list ends at a multiple of that
// version's header size. A word with one byte written is not erased: the list
// then ends one word later, at no multiple of the header size.
TYPED_TEST(OpeningChecks, AHeaderListEndsOnlyAtAWordWhoseFourBytesAreErased) {
    using Fx = TestFixture;
    auto image = Fx::InUse();
    image.Header(0, 0, {.id = 1, .size = 1, .offset = 1});
    ASSERT_EQ(Fx::OpeningError(image.bytes()), "");
    for (int byte = 0; byte < 4; ++byte) {
        for (const std::uint8_t value : {0x00, 0x7F, 0xFE}) {
            SCOPED_TRACE(testing::Message() << "byte " << byte << " of the word after the list set to " << int{value});
            auto partly = image;
            partly.bytes()[static_cast<std::size_t>(Fx::H + byte)] = value;
            EXPECT_EQ(Fx::OpeningError(partly.bytes()), "RD4005_FDI_FDIFailure");
        }
    }
}

// The granularity is decided by a block whose last live unit has an Offset of
// at least 15: the distance from the list's erased gap to the BLOCK_INFO, over
// that Offset, must come to 32 or 128. Below 15 the block cannot decide and
// the granularity stays 32.
TYPED_TEST(OpeningChecks, OnlyAnOffsetOfAtLeast15DecidesTheGranularity) {
    using Fx = TestFixture;
    struct Case {
        std::uint64_t offset;
        std::int32_t granularity;
    };
    for (const auto& c : {Case{15, 128}, Case{14, 32}, Case{16, 128}}) {
        SCOPED_TRACE(c.offset);
        auto image = Fx::InUse();
        image.Header(0, 0, {.id = 1, .size = 1, .offset = c.offset});
        // The lowest data byte lies Offset * 128 bytes below the BLOCK_INFO.
        image.Bytes(static_cast<std::size_t>(65520 - c.offset * 128), {0x00});
        const auto fdi = FDIEntity::CreateFDI(image.bytes(), Fx::T::kVersion, Fx::kOrder);
        EXPECT_EQ(fdi->UnitGranularity(), c.granularity);
    }
}

}  // namespace
