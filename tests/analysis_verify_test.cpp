// Verify's checks of unit headers and erased space, and the plausibility score
// detection takes from the same headers, on images laid out by hand (blocks of
// 64 KiB, granules of 32 bytes; the unit headers in every format, the rest in
// version 2, little-endian).
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <fdipack/fdipack.h>

#include "analysis/format_detection.h"
#include "analysis/verify_checks.h"
#include "support/formats.h"
#include "support/image_builder.h"

namespace {

using namespace Kestrom;
using namespace Kestrom::Analysis;
using T = FDI_TYPE_V2;
using Builder = fdipack_test::ImageBuilder<T>;
constexpr auto LE = ByteOrder::LittleEndian;

std::vector<std::string> Messages(const Findings& findings) {
    std::vector<std::string> messages;
    for (const auto& f : findings.All()) messages.push_back(f.check + ": " + f.message);
    return messages;
}

template <class F>
class VerifyUnitHeaders : public fdipack_test::FormatTest<F> {};
TYPED_TEST_SUITE(VerifyUnitHeaders, fdipack_test::AllFormats, fdipack_test::FormatName);

// Data lies where each header's Offset puts it, in any order; what counts is
// whether two units' data overlap. Detection scores the same headers.
TYPED_TEST(VerifyUnitHeaders, DataInAnyOrderPassesAndOnlyOverlapsAreReported) {
    using Fx = TestFixture;
    using T = typename Fx::T;
    using Builder = typename Fx::Builder;
    struct Case {
        const char* what;
        std::function<void(Builder&)> headers;
        std::vector<std::string> findings;
        Plausibility score;
    };
    const std::vector<Case> cases = {
        {"the second unit's data below the first's, the third's between them",
         [](Builder& b) {
             b.Header(0, 0, {.id = 1, .offset = 1}).Header(0, 1, {.id = 2, .offset = 3}).Header(0, 2, {.id = 3, .offset = 2});
         },
         {}, {3, 0}},
        {"the third unit's two granules over the second's data",
         [](Builder& b) {
             b.Header(0, 0, {.id = 1, .offset = 1}).Header(0, 1, {.id = 2, .offset = 3}).Header(0, 2, {.id = 3, .size = 2, .offset = 4});
         },
         {"unit-header: unit header 2 of block 0 (element 0x0003 type 0): its data overlaps that of unit header 1"}, {3, 1}},
        {"a header marked invalid over the data of a valid one: only valid headers own their data",
         [](Builder& b) {
             b.Header(0, 0, {.id = 1, .offset = 1}).Header(0, 1, {.id = 1, .offset = 1, .status = T::UNIT_STATUS_INVALID});
         },
         {}, {2, 0}},
        {"a fragmented element: its tables in block 0, its two fragments in block 1",
         [](Builder& b) { b.FragmentedElement(5, {{1, 1}}); }, {}, {4, 0}},
        {"the third unit's data over both the first's and the second's: one finding, for the first",
         [](Builder& b) {
             b.Header(0, 0, {.id = 1, .offset = 1}).Header(0, 1, {.id = 2, .offset = 2}).Header(0, 2, {.id = 3, .size = 2, .offset = 2});
         },
         {"unit-header: unit header 2 of block 0 (element 0x0003 type 0): its data overlaps that of unit header 0"}, {3, 1}},
        {"a valid header of Offset 0",
         [](Builder& b) { b.Header(0, 0, {.id = 1, .offset = 0}); },
         {"unit-header: unit header 0 of block 0 (element 0x0001 type 0) fails the location checks: its Offset is 0"}, {1, 1}},
        {"a valid header of attribute 9, which the format does not know",
         [](Builder& b) { b.Header(0, 0, {.id = 1, .offset = 1, .attribute = 9}); },
         {"unit-header: unit header 0 of block 0 (element 0x0001 type 0): attribute 9 has no meaning"}, {1, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Builder image(3, Fx::kBlockSize, Fx::kOrder);
        image.BlocksInUse(2);
        c.headers(image);
        const auto fdi = FDIEntity::CreateFDI(image.bytes(), T::kVersion, Fx::kOrder);
        Findings findings;
        CheckUnitHeaders(*fdi, findings);
        EXPECT_EQ(Messages(findings), c.findings);
        const auto score = ScoreHeaders(*fdi);
        EXPECT_EQ(score.headers, c.score.headers);
        EXPECT_EQ(score.implausible, c.score.implausible);
    }
}

// Each element with a valid header is looked up once, however many headers it
// has; an element of invalid headers only is none.
TEST(VerifyLookUp, EachElementWithAValidHeaderIsLookedUpOnce) {
    struct Case {
        const char* what;
        std::function<void(Builder&)> headers;
        std::vector<std::string> findings;
    };
    const std::vector<Case> cases = {
        {"a sound element at position 0", [](Builder& b) { b.Header(0, 0, {.id = 1, .offset = 1}); }, {}},
        {"the only header of element 1 invalid",
         [](Builder& b) { b.Header(0, 0, {.id = 1, .offset = 1, .status = T::UNIT_STATUS_INVALID}); }, {}},
        {"two valid single-instance headers of element 1",
         [](Builder& b) { b.Header(0, 0, {.id = 1, .offset = 1}).Header(0, 1, {.id = 1, .offset = 2}); },
         {"look-up: element 0x0001 type 0 fails look-up: it is stored more than once (valid single-instance units at "
          "0x00000000 and 0x00000008)"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Builder image(3, 65536, LE);
        image.BlocksInUse(2);
        c.headers(image);
        const auto fdi = FDIEntity::CreateFDI(image.bytes(), FDIVersion::V2x, LE);
        Findings findings;
        CheckElementLookUp(*fdi, findings);
        EXPECT_EQ(Messages(findings), c.findings);
    }
}

// A block being updated, erased or recovered holds what it holds; only the
// gap of a block in use and the free block must be erased.
TEST(VerifyErasedSpace, OnlyBlocksInUseAndTheFreeBlockAreChecked) {
    Builder image(3, 65536, LE);
    image.Block(0, 0).Block(1, 1, T::BLOCK_STATUS_UPDATING).Header(0, 0, {.id = 1, .offset = 1});
    image.Bytes(image.BlockStart(0) + 0x100, {0x00});  // in block 0's gap
    image.Bytes(image.BlockStart(1) + 0x100, {0x00});  // in the block being updated
    image.Bytes(image.BlockStart(2) + 0x100, {0x00});  // in the free block
    const auto fdi = FDIEntity::CreateFDI(image.bytes(), FDIVersion::V2x, LE);
    Findings findings;
    CheckErasedSpace(*fdi, findings);
    EXPECT_EQ(Messages(findings),
              (std::vector<std::string>{
                  "erased: block 0: 1 of the 65480 bytes between its header list and its data (0x00000008 to "
                  "0x0000FFCF) are not erased (0xFF), the first at 0x00000100",
                  "erased: block 2: 1 of the 65536 bytes of the free block are not erased (0xFF), the first at 0x00020100"}));
}

// Only blocks in use are held to the free-space line; a block not in use is free.
TEST(VerifyFreeSpace, ABlockInUseBelowTheLineIsAWarning) {
    Builder image(3, 65536, LE);
    image.Block(0, 0).Header(0, 0, {.id = 1, .offset = 1}).Block(1, 1).Header(1, 0, {.id = 2, .size = 1365, .offset = 1365});
    const auto fdi = FDIEntity::CreateFDI(image.bytes(), FDIVersion::V2x, LE);
    Findings findings;
    CheckFreeSpace(*fdi, findings);
    EXPECT_EQ(Messages(findings),
              std::vector<std::string>{"free-space: block 1 has 33.3 % free, below the 40 % line"});
}

// Where the gap's only written byte is its last, it is still found.
TEST(VerifyErasedSpace, AWrittenByteAtTheEndOfTheGapIsFound) {
    Builder image(3, 65536, LE);
    image.BlocksInUse(2).Header(0, 0, {.id = 1, .offset = 1});
    image.Bytes(0xFFCF, {0x00});  // the byte below the unit's data
    const auto fdi = FDIEntity::CreateFDI(image.bytes(), FDIVersion::V2x, LE);
    Findings findings;
    CheckErasedSpace(*fdi, findings);
    EXPECT_EQ(Messages(findings),
              std::vector<std::string>{"erased: block 0: 1 of the 65480 bytes between its header list and its data "
                                       "(0x00000008 to 0x0000FFCF) are not erased (0xFF), the first at 0x0000FFCF"});
}

// Units of type 0 without a valid map header: the finding points at the map's
// own header, past an element 0 of another type listed before it.
TEST(VerifyCodeplug, UnitsWithoutAValidMapHeaderArePlacedAtThatHeader) {
    Builder image(3, 65536, LE);
    image.BlocksInUse(2)
        .Header(0, 0, {.id = 0, .offset = 1, .type = 3})
        .Header(0, 1, {.id = 0, .offset = 2, .status = T::UNIT_STATUS_INVALID})
        .Header(0, 2, {.id = 1, .offset = 3});
    const auto fdi = FDIEntity::CreateFDI(image.bytes(), FDIVersion::V2x, LE);
    Findings findings;
    CheckCodeplug(*fdi, findings);
    ASSERT_EQ(findings.All().size(), 1u);
    EXPECT_EQ(findings.All()[0].offset, image.HeaderPos(0, 1));
    EXPECT_EQ(Messages(findings)[0], "codeplug-map: the codeplug map (element 0) has no valid unit header, but 1 codeplug "
                                     "unit of type 0 remains, the first element 0x0001");
}

}  // namespace
