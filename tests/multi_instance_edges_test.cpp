// The multi-instance record at the edges of its states and of the image: an
// update in progress, a status that is none of the four, and a record whose
// valid instance would end past the image.
#include <gtest/gtest.h>

#include <vector>

#include "core/fdi_core.h"
#include "format/record_view.h"
#include "support/formats.h"
#include "support/image_builder.h"

using namespace Kestrom;
using fdipack_test::AllFormats;
using fdipack_test::FormatName;
using fdipack_test::FormatTest;

namespace {

template <class F>
class MultiInstanceEdges : public FormatTest<F> {
protected:
    using Base = FormatTest<F>;
    using typename Base::T;
    // Version 2 keeps two statuses in a byte, even instances in the high nibble.
    static constexpr bool kNibbles = T::StatusAreaSize(2) == 1;
};
TYPED_TEST_SUITE(MultiInstanceEdges, AllFormats, FormatName);

// After the valid instance come empty ones only. One being written after it
// is an update in progress, which refuses the element and reports the
// reclaim; a status with every bit written is no state at all.
TYPED_TEST(MultiInstanceEdges, AfterTheValidInstanceOnlyEmptyOnesMayFollow) {
    using Fx = TestFixture;
    using State = typename Fx::State;
    struct Case {
        const char* name;
        std::vector<State> states;
        bool lastWritten;  // the last instance's status bits all written (0)
        bool allocating;
    };
    const Case cases[] = {
        {"valid, empty, empty", {State::Valid, State::Empty, State::Empty}, false, false},
        {"valid, being written, empty", {State::Valid, State::Allocating, State::Empty}, false, true},
        {"valid, empty, a status of no state", {State::Valid, State::Empty, State::Empty}, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto image = Fx::InUse();
        image.MultiInstance(0, 0, {.id = 1, .offset = 1}, 6, c.states, std::vector<std::uint8_t>(18, 0x5A));
        const auto record = image.DataPos(0, 1);
        if (c.lastWritten) {
            if constexpr (Fx::kNibbles)
                image.bytes()[record + 5] &= 0x0F;  // instance 2: the high nibble of the second status byte
            else
                image.bytes()[record + 6] = 0x00;
        }
        const bool sound = !c.lastWritten && !c.allocating;
        const auto core = image.Core();
        bool allocating = !c.allocating;
        const int instance = core->ValidateMultiInstance(static_cast<int>(record), &allocating);
        EXPECT_EQ(instance, sound ? static_cast<int>(Fx::Builder::InstancesPos(record, 3)) : -1);
        EXPECT_EQ(allocating, c.allocating);

        int size = -1, reclaim = -1;
        EXPECT_EQ(core->ValidateElement(1, 0, &size, &reclaim), sound ? 0 : -1);
        EXPECT_EQ(reclaim, c.allocating ? 1 : 0);
    }
}

// A record read at any position: its valid instance may end at the image's
// last byte, not one byte past it.
TYPED_TEST(MultiInstanceEdges, TheValidInstanceEndsInsideTheImage) {
    using Fx = TestFixture;
    using T = typename Fx::T;
    constexpr std::size_t kInstanceSize = 6;
    const auto core = Fx::InUse().Core();
    const auto image = core->Flash().WritableBytes();
    const std::size_t instance0 = Fx::Builder::InstancesPos(0, 3);  // from the record's start
    const std::size_t recordBytes = instance0 + kInstanceSize;      // up to the end of instance 0
    for (const std::size_t pastEnd : {std::size_t{0}, std::size_t{1}}) {
        SCOPED_TRACE(pastEnd);
        std::fill(image.begin(), image.end(), std::uint8_t{0xFF});
        const std::size_t record = image.size() - recordBytes + pastEnd;
        Write16At(image, static_cast<std::int64_t>(record), kInstanceSize, Fx::kOrder);
        Write16At(image, static_cast<std::int64_t>(record + 2), 3, Fx::kOrder);
        image[record + 4] = static_cast<std::uint8_t>(Fx::kNibbles ? (T::MI_VALID << 4) | T::MI_EMPTY : T::MI_VALID);
        bool allocating = true;
        EXPECT_EQ(core->ValidateMultiInstance(static_cast<int>(record), &allocating),
                  pastEnd == 0 ? static_cast<int>(record + instance0) : -1);
        EXPECT_FALSE(allocating);
    }
}

}  // namespace
