// The element directory and the read of any element: every element of every
// type and form as the look-up sees it, and a refused element with the fault
// that refused it.
#include <gtest/gtest.h>

#include <fdipack/custom_exception.h>
#include <fdipack/elements.h>

#include "core/fdi_core.h"
#include "support/bytes.h"
#include "support/formats.h"
#include "support/image_builder.h"

using namespace Kestrom;
using Korvane::Common::Communication::Brakwell::CCustomException;
using fdipack_test::AllFormats;
using fdipack_test::Counting;
using fdipack_test::FormatName;
using fdipack_test::FormatTest;
using fdipack_test::Slice;

namespace {

// Each test below runs once per entry of AllFormats, so expected positions are computed from the
// fixture's constants (H, kBlockSize) and not written as plain numbers.
template <class F>
class ElementDirectoryTest : public FormatTest<F> {};
TYPED_TEST_SUITE(ElementDirectoryTest, AllFormats, FormatName);

// Returns a reference into `entries`, so the caller has to keep the vector alive; passing the
// result of ListElements directly would leave it dangling. A missing element throws, which fails
// the test at once and leaves no entry to misread.
const ElementEntry& Find(const std::vector<ElementEntry>& entries, std::uint32_t type, std::uint32_t id) {
    for (const auto& entry : entries)
        if (entry.type == type && entry.id == id) return entry;
    throw std::runtime_error("not listed");
}

// Folds the outcome of a read into one string to compare: identifier and message joined by ": ",
// or "read" when nothing was thrown, so an element accepted by mistake fails the comparison too.
// Arguments go id first, then type, the reverse of Find.
std::string ErrorIdOf(IFDI& image, int id, int type) {
    try {
        ReadElement(image, id, type);
    } catch (const CCustomException& e) {
        return e.ErrorId() + ": " + e.Message();
    }
    return "read";
}

TYPED_TEST(ElementDirectoryTest, ListsEveryFormOfEveryTypeAndReadsEachBackAsTheEngineDoes) {
    using Fx = TestFixture;
    using State = typename Fx::State;
    auto image = Fx::InUse(3);
    // One sequence table with fragments of 1 and 2 granules: 32 + 64 = 96 bytes, the sizes
    // expected of the entry below.
    const auto layout = image.FragmentedElement(2, {{1, 2}}, 0, 1);
    // Checks the builder's layout against the engine's own read first, since the directory is then
    // judged by positions taken from that layout.
    ASSERT_EQ(image.Core()->FetchElementData(2, 0), layout.bytes);
    // Three instances of 6 bytes make the 18. The middle one is valid, so the element reads as
    // bytes 6 to 11 and its current instance is 1.
    const auto instances = Counting(18, 0x80);
    image.MultiInstance(2, 0, {.id = 7, .offset = 1, .type = 3}, 6, {State::Invalid, State::Valid, State::Empty},
                        instances);
    // Offset counts granules back from the block's 16-byte header to the start of the data. Offset
    // 3 puts it 96 bytes below that header, and Size 2 takes 64 bytes, which leaves the last
    // granule to the multi-instance record above.
    image.Header(2, 1, {.id = 0x100, .size = 2, .offset = 3, .type = 1}, Counting(64, 0x40));
    const auto core = image.Core();

    const auto entries = ListElements(*core);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].type, 0u) << "in order of type, then id";
    EXPECT_EQ(entries[1].type, 1u);
    EXPECT_EQ(entries[2].type, 3u);

    const auto& fragmented = Find(entries, 0, 2);
    EXPECT_EQ(fragmented.form, ElementForm::Fragmented);
    EXPECT_EQ(fragmented.sizeBytes, 96u);
    EXPECT_EQ(fragmented.fragmentSizeBytes, (std::vector<std::vector<std::uint64_t>>{{32, 64}}));
    ASSERT_EQ(fragmented.units.size(), 4u);  // group table, sequence table, two fragments
    EXPECT_EQ(fragmented.units[0].role, ElementUnit::Role::GroupTable);
    EXPECT_EQ(fragmented.units[0].headerPosition, layout.groupHeader);
    EXPECT_EQ(fragmented.units[0].dataPosition, layout.groupData);
    EXPECT_EQ(fragmented.units[3].role, ElementUnit::Role::Fragment);
    EXPECT_EQ(fragmented.units[3].flashBlock, 1u);
    EXPECT_FALSE(fragmented.fault);

    const auto& single = Find(entries, 1, 0x100);
    EXPECT_EQ(single.form, ElementForm::SingleInstance);
    EXPECT_EQ(single.sizeBytes, 64u);
    ASSERT_EQ(single.units.size(), 1u);
    EXPECT_EQ(single.units[0].headerPosition, 2u * Fx::kBlockSize + Fx::H);
    EXPECT_EQ(single.units[0].dataPosition, 3u * Fx::kBlockSize - 16 - 96);

    const auto& multi = Find(entries, 3, 7);
    EXPECT_EQ(multi.form, ElementForm::MultiInstance);
    EXPECT_EQ(multi.sizeBytes, 6u);
    EXPECT_EQ(multi.instanceCount, 3u);
    EXPECT_EQ(multi.instanceSizeBytes, 6u);
    EXPECT_EQ(multi.currentInstance, 1u);
    EXPECT_EQ(multi.recordSizeBytes, 32u);

    // Goes through the listed entries, so an element listed with a wrong id or type would fail
    // here as well.
    for (const auto& entry : entries)
        EXPECT_EQ(ReadElement(*core, static_cast<int>(entry.id), static_cast<int>(entry.type)),
                  *core->FetchElementData(static_cast<int>(entry.id), static_cast<int>(entry.type)));
    // Compares with the bytes laid down, because the loop above would also pass if both readers
    // made the same mistake.
    EXPECT_EQ(ReadElement(*core, 7, 3), Slice(instances, 6, 6));
    EXPECT_EQ(core->FDIRawStream(), image.bytes()) << "listing and reading change nothing";
}

// Each refusal names its fault with the values that decided it; the directory
// lists the element with that fault, and ReadElement raises it.
TYPED_TEST(ElementDirectoryTest, ARefusedElementIsListedAndRaisedWithTheLookUpsFault) {
    using Fx = TestFixture;
    using State = typename Fx::State;
    using Kind = ElementFault::Kind;
    // Formats a position as the messages do, with eight upper-case hex digits: 0x10000 becomes
    // "0x00010000". Those ten characters and the terminator fit the buffer.
    const auto at = [](std::int64_t p) {
        char text[16];
        std::snprintf(text, sizeof text, "0x%08llX", static_cast<unsigned long long>(p));
        return std::string(text);
    };
    // `lay` puts the damage into a fresh image. `kind` and `message` describe the fault reported,
    // `faults` counts how many the look-up met, and an empty `message` skips the check of the
    // exact text.
    struct Case {
        const char* name;
        std::function<void(typename Fx::Builder&)> lay;
        Kind kind;
        std::int32_t faults;
        std::string message;
    };
    const Case cases[] = {
        {"stored twice",
         [](auto& b) { b.Header(0, 0, {.id = 1, .offset = 1}).Header(1, 0, {.id = 1, .offset = 1}); },
         Kind::StoredTwice, 1,
         "it is stored more than once (valid single-instance units at " + at(0) + " and " + at(Fx::kBlockSize) + ")"},
        {"statuses valid, invalid, valid",
         [](auto& b) {
             // Once instance 0 is valid, only empty ones may follow. Instance 1 (invalid) and
             // instance 2 (valid again) both break that order, hence 2 faults, and the message
             // names the first.
             b.MultiInstance(0, 0, {.id = 1, .offset = 1}, 4, {State::Valid, State::Invalid, State::Valid}, Counting(12, 1));
         },
         Kind::InstanceStatus, 2,
         "instance 1 of its multi-instance record (unit header at " + at(0) +
             ") reads invalid, out of the order the look-up takes (invalid ones, one valid, then empty ones) (the "
             "first of 2 faults)"},
        {"a fragment whose Size differs from its sequence entry",
         [](auto& b) {
             const auto layout = b.FragmentedElement(1, {{1, 2}});
             // Rewrites the sequence entries over a sound layout: the first still says 1 granule,
             // the second says 3 while its fragment's header says 2, so exactly one Size
             // disagrees.
             b.Entries(layout.sequenceData[0], {{.logBlk = 1, .instance = 1, .size = 1}, {.logBlk = 1, .instance = 2, .size = 3}});
         },
         Kind::FragmentSize, 1, ""},
        {"a sequence table no group table names",
         [](auto& b) { b.Header(0, 0, {.id = 1, .offset = 1, .attribute = Fx::T::UNIT_ATTR_SEQUENCE_TABLE}); },
         Kind::NoTopLevel, 1, "it has no valid top-level unit, only table or fragment units"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new image for each case keeps the damage of one from reaching the next.
        auto image = Fx::InUse();
        c.lay(image);
        const auto core = image.Core();
        const auto entries = ListElements(*core);
        const auto& entry = Find(entries, 0, 1);
        ASSERT_TRUE(entry.fault);
        EXPECT_EQ(entry.fault->kind, c.kind);
        EXPECT_EQ(entry.fault->faults, c.faults);
        if (!c.message.empty()) {
            EXPECT_EQ(entry.fault->message, c.message);
        }
        // The text raised has to carry the directory's message word for word, so this also holds
        // for the case whose `message` is left empty.
        EXPECT_EQ(ErrorIdOf(*core, 1, 0), "RD4009_FDI_ElementError: element 0x0001 type 0 fails look-up: " + entry.fault->message);
    }
}

TYPED_TEST(ElementDirectoryTest, AnElementBeingWrittenIsReclaimingAndArgumentsOutOfRangeAreRefused) {
    using Fx = TestFixture;
    using State = typename Fx::State;
    auto image = Fx::InUse();
    // The allocating instance after the valid one marks a write in progress. It gets its own kind
    // and identifier, RD4006 and not RD4009, so a caller can tell it from a damaged element.
    image.MultiInstance(0, 0, {.id = 1, .offset = 1}, 4, {State::Valid, State::Allocating, State::Empty}, Counting(12, 1));
    const auto core = image.Core();
    EXPECT_EQ(ListElements(*core).at(0).fault->kind, ElementFault::Kind::Reclaiming);
    EXPECT_TRUE(ErrorIdOf(*core, 1, 0).starts_with("RD4006_FDI_Reclaiming: element 0x0001 type 0 fails look-up: instance 1 "));
    EXPECT_TRUE(ErrorIdOf(*core, 2, 0).ends_with("fails look-up: no valid unit header has its id and type"));
    // 16 and 65536 are the first values past each range. Cut to 4 and 16 bits both would become 0,
    // a legal type and id, so the check has to see the full int.
    EXPECT_TRUE(ErrorIdOf(*core, 1, 16).ends_with("type: 16 is not an element type (0 to 15)"));
    EXPECT_TRUE(ErrorIdOf(*core, 65536, 0).ends_with("id: 65536 is not an element id (0 to 65535)"));
}

// A damaged header: the chain passes it over, and the look-up says so from
// the chain index, without a walk of its own.
TYPED_TEST(ElementDirectoryTest, ANotFoundElementSaysWhichDamagedHeaderHidIt) {
    using Fx = TestFixture;
    auto image = Fx::InUse();
    // Size 0 makes the second header fail the location checks. It follows one header, so it starts
    // at H: 8 or 12 bytes, printed as 00000008 or 0000000C.
    image.Header(0, 0, {.id = 1, .offset = 1}).Header(0, 1, {.id = 2, .size = 0, .offset = 2});
    auto core = image.Core();
    EXPECT_TRUE(ErrorIdOf(*core, 2, 0).ends_with("its unit header at 0x" + std::string(Fx::H == 8 ? "00000008" : "0000000C") +
                                                 " fails the location checks"));
    auto first = Fx::InUse();
    // The same two elements with the damage moved to the first header. Element 2 is intact now,
    // yet it cannot be found, because the search for its type ends at the header before it.
    first.Header(0, 0, {.id = 1, .size = 0, .offset = 1}).Header(0, 1, {.id = 2, .offset = 2});
    core = first.Core();
    EXPECT_TRUE(ErrorIdOf(*core, 2, 0).ends_with(
        "the first valid unit header of type 0 (at 0x00000000) fails the location checks, and the search for any "
        "element of the type stops there"));
    // The directory follows the same chain, so the intact element 2 is missing from the list as
    // well, and no entry carries a fault to show for it.
    EXPECT_TRUE(ListElements(*core).empty()) << "the chain of type 0 is empty";
}

}  // namespace
