// The engine's members that bind a step of its parts or of the traits to its
// image: the multi-instance tests and limits, the copy of a multi-instance
// element, the steps of opening and of creation, and the insertions. Each
// answers for this image what the step answers, at the edges of the record and
// of the image too.
#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cstdint>
#include <span>
#include <vector>

#include "core/fdi_core.h"
#include "support/formats.h"
#include "support/image_builder.h"

using namespace Kestrom;
using fdipack_test::AllFormats;
using fdipack_test::FormatName;
using fdipack_test::FormatTest;

namespace {

template <class F>
class EngineMembers : public FormatTest<F> {};
TYPED_TEST_SUITE(EngineMembers, AllFormats, FormatName);

// Each instance's status is one of four states, and a position outside the
// record's head or the image is none of them.
TYPED_TEST(EngineMembers, TheMultiInstanceTestsReadEachInstancesStatus) {
    using Fx = TestFixture;
    using State = typename Fx::State;
    const std::vector<State> states{State::Invalid, State::Valid, State::Allocating, State::Empty};
    auto image = Fx::InUse();
    image.MultiInstance(0, 0, {.id = 1, .offset = 1}, 6, states, std::vector<std::uint8_t>(24, 0x5A));
    const auto core = image.Core();
    const auto record = static_cast<std::int64_t>(image.DataPos(0, 1));
    for (std::size_t i = 0; i < states.size(); ++i) {
        SCOPED_TRACE(i);
        const auto k = static_cast<std::int64_t>(i);
        EXPECT_EQ(core->MultiInstanceIsInvalid(record, k), states[i] == State::Invalid ? 1 : 0);
        EXPECT_EQ(core->MultiInstanceIsValid(record, k), states[i] == State::Valid ? 1 : 0);
        EXPECT_EQ(core->MultiInstanceIsAllocating(record, k), states[i] == State::Allocating);
        EXPECT_EQ(core->MultiInstanceIsEmpty(record, k), states[i] == State::Empty);
        EXPECT_EQ(core->GetMultiInstLoc(record, k),
                  static_cast<std::int64_t>(Fx::Builder::InstancesPos(static_cast<std::size_t>(record), 4)) + 6 * k);
    }

    const auto end = static_cast<std::int64_t>(image.bytes().size());
    struct Outside {
        const char* name;
        std::int64_t record, instance;
    };
    const Outside outside[] = {{"instance -1", record, -1}, {"a status past the image's end", end - 4, 0}};
    for (const auto& o : outside) {
        SCOPED_TRACE(o.name);
        EXPECT_EQ(core->MultiInstanceIsInvalid(o.record, o.instance), 0);
        EXPECT_EQ(core->MultiInstanceIsValid(o.record, o.instance), 0);
        EXPECT_FALSE(core->MultiInstanceIsAllocating(o.record, o.instance));
        EXPECT_FALSE(core->MultiInstanceIsEmpty(o.record, o.instance));
    }
    // The head holds the instance size and count, two 2-byte words.
    EXPECT_EQ(core->GetMultiInstLoc(end - 3, 0), -1);
    EXPECT_EQ(core->GetMultiInstLoc(end - 1, 0), -1);
}

// The copy of a multi-instance element takes its valid instance, and fails
// for a header without data, a record without a valid instance and a buffer
// or an image too small for the size asked.
TYPED_TEST(EngineMembers, AMultiInstanceElementIsCopiedFromItsValidInstance) {
    using Fx = TestFixture;
    using State = typename Fx::State;
    std::vector<std::uint8_t> instances(18);
    for (std::size_t i = 0; i < instances.size(); ++i) instances[i] = static_cast<std::uint8_t>(0x10 + i);
    auto image = Fx::InUse();
    image.MultiInstance(0, 0, {.id = 1, .offset = 1}, 6, {State::Invalid, State::Valid, State::Empty}, instances);
    image.MultiInstance(0, 1, {.id = 2, .offset = 2}, 6, {State::Invalid, State::Invalid, State::Empty}, instances);
    const auto core = image.Core();
    const auto hdr = [&](int slot) { return static_cast<int>(image.HeaderPos(0, slot)); };

    std::vector<std::uint8_t> out(6, 0);
    ASSERT_EQ(core->FetchMultiInstance(hdr(0), 6, out), FDIErrorCodes::None);
    EXPECT_EQ(out, std::vector<std::uint8_t>(instances.begin() + 6, instances.begin() + 12));

    struct Case {
        const char* name;
        int hdr, size;
        std::size_t buffer;
    };
    const Case refused[] = {
        {"no header there", -1, 6, 6},
        {"no valid instance", hdr(1), 6, 6},
        {"a buffer too small", hdr(0), 6, 5},
        {"more than the image holds", hdr(0), INT_MAX, 6},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> buffer(c.buffer, 0xEE);
        EXPECT_EQ(core->FetchMultiInstance(c.hdr, c.size, buffer), FDIErrorCodes::Failure);
        EXPECT_EQ(buffer, std::vector<std::uint8_t>(c.buffer, 0xEE));
    }
}

// The opening steps, run one after the other on the engine as opening runs
// them, each refuse what they check: the length, a header list, the free blocks.
TYPED_TEST(EngineMembers, EachOpeningStepRefusesWhatItChecks) {
    using Fx = TestFixture;
    using T = typename Fx::T;
    std::vector<std::uint8_t> sound = Fx::InUse(2).Header(0, 0, {.id = 1}).bytes();
    // Six erased 64 KiB blocks, taken as three of 128 KiB, the first two free;
    // a header list that ends at its first erased word.
    std::vector<std::uint8_t> twoFree(6 * 65536, 0xFF);
    std::fill_n(twoFree.begin(), Fx::H, std::uint8_t{0});
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        int passed;  // steps passed before the first refusal
    };
    const Case cases[] = {
        {"a sound image", sound, 4},
        {"a length of no whole block", std::vector<std::uint8_t>(100000, 0xFF), 0},
        {"no header list", Fx::InUse(2).bytes(), 1},
        {"two free blocks before the last", twoFree, 2},
    };
    for (auto c : cases) {
        SCOPED_TRACE(c.name);
        FDICore<T> core(1, 65536, 32, Fx::kOrder);
        const std::span<std::uint8_t> bytes(c.bytes);
        // Creation validated the engine: validating it again asks nothing of the
        // bytes, and no bytes leave its blocks as they are.
        EXPECT_TRUE(core.Validate(bytes));
        EXPECT_TRUE(core.Validate({}));
        EXPECT_NE(core.CheckFdiCorrectness({}), 0);
        int passed = 0;
        if (core.CalculateSectorSize(bytes)) ++passed;
        if (passed == 1 && core.CalculateVersion(bytes) != 0) ++passed;
        if (passed == 2 && core.CheckFdiCorrectness(bytes) != 0) ++passed;
        if (passed == 3 && core.CalculateGranularity(bytes) != 0) ++passed;
        EXPECT_EQ(passed, c.passed);
        bool opens = true;
        try {
            FDICore<T> opened(c.bytes, Fx::kOrder);
        } catch (const FDIException&) {
            opens = false;
        }
        EXPECT_EQ(opens, c.passed == 4);
    }
}

// Creation writes a block header into every block but the last, which stays
// erased as the free block; doing it again over spoilt headers restores them.
TYPED_TEST(EngineMembers, InitializingTheBlockHeadersRestoresThoseOfCreation) {
    using Fx = TestFixture;
    using T = typename Fx::T;
    const FDICore<T> created(3, 65536, 32, Fx::kOrder);
    FDICore<T> spoilt(3, 65536, 32, Fx::kOrder);
    const auto bytes = spoilt.Flash().WritableBytes();
    std::fill(bytes.begin(), bytes.end(), std::uint8_t{0});
    spoilt.InitializeBlocksInfo();
    const auto expected = created.Flash().Bytes();
    const auto headerOf = [](std::span<const std::uint8_t> image, std::size_t block) {
        return std::vector<std::uint8_t>(image.begin() + static_cast<std::ptrdiff_t>((block + 1) * 65536 - 16),
                                         image.begin() + static_cast<std::ptrdiff_t>((block + 1) * 65536));
    };
    EXPECT_NE(headerOf(expected, 0), std::vector<std::uint8_t>(16, 0xFF));
    EXPECT_EQ(headerOf(bytes, 0), headerOf(expected, 0));
    EXPECT_EQ(headerOf(bytes, 1), headerOf(expected, 1));
    EXPECT_EQ(headerOf(expected, 2), std::vector<std::uint8_t>(16, 0xFF));
    EXPECT_EQ(headerOf(bytes, 2), std::vector<std::uint8_t>(16, 0x00));
}

// Bytes inserted in one piece or several read back whole; an element of no
// bytes is refused, one longer than an int finds no room, and id -1 takes the
// lowest id the type leaves free.
TYPED_TEST(EngineMembers, InsertionsStoreTheBytesGivenUnderTheIdGiven) {
    using Fx = TestFixture;
    using T = typename Fx::T;
    FDICore<T> core(3, 65536, 32, Fx::kOrder);
    const std::vector<std::uint8_t> abc{0xA1, 0xB2, 0xC3}, de{0xD4, 0xE5};
    const std::array<std::span<const std::uint8_t>, 2> pieces{abc, de};

    ASSERT_EQ(core.InsertSingleInstanceOnCertainBlock(0, 1, abc.data(), 3, 0), FDIErrorCodes::None);
    ASSERT_EQ(core.InsertElementOnCertainBlock(0, pieces, 0, -1), FDIErrorCodes::None);
    // An element reads back as its whole unit of granules.
    const auto unitOf = [](std::vector<std::uint8_t> bytes) {
        bytes.resize(32, 0xFF);
        return bytes;
    };
    EXPECT_EQ(core.FetchElementData(1, 0), unitOf(abc));
    EXPECT_EQ(core.FetchElementData(0, 0), unitOf({0xA1, 0xB2, 0xC3, 0xD4, 0xE5}));
    int size = -1, reclaim = -1;
    EXPECT_EQ(core.Lookup().ValidateElement(0, 0, &size, &reclaim), FDICore<T>::kUnitHeaderSize);
    EXPECT_EQ(size, 32);

    // A header made by hand: its data lies where it says, in the block's
    // logical block, and a unit of no granules is refused.
    int logical = -1;
    const int data = core.CreateUnitHeaderOnCertainBlock(1, 9, 0, 2, 0, FDIUnitHeader<T>::AttrSingleInstance(), &logical);
    EXPECT_EQ(logical, 1);
    EXPECT_EQ(data, 2 * 65536 - 16 - 2 * 32);
    EXPECT_EQ(core.CalculateLocation(65536), data);
    EXPECT_EQ(core.CreateUnitHeaderOnCertainBlock(1, 10, 0, 0, 0, FDIUnitHeader<T>::AttrSingleInstance(), &logical), 0);

    const auto before = core.FDIRawStream();
    EXPECT_EQ(core.InsertElementOnCertainBlock(0, std::span<const std::span<const std::uint8_t>>{}, 0, 5),
              FDIErrorCodes::Failure);
    // 2048 views of one MiB: more than an int counts, with no byte read.
    const std::vector<std::uint8_t> mebibyte(1 << 20);
    const std::vector<std::span<const std::uint8_t>> tooLong(2048, std::span<const std::uint8_t>(mebibyte));
    EXPECT_EQ(core.InsertElementOnCertainBlock(0, tooLong, 0, 5), FDIErrorCodes::FlashFull);
    EXPECT_EQ(core.FDIRawStream(), before);
}

// Only a data block in use has room for unit data: the free block, a block
// before the first and one past the last have none. A header position whose
// header would run past the image's end has no data position either.
TYPED_TEST(EngineMembers, NothingLiesOutsideTheDataBlocksInUse) {
    using Fx = TestFixture;
    using T = typename Fx::T;
    FDICore<T> core(3, 65536, 32, Fx::kOrder);
    const std::int64_t room = core.Writer().RoomForUnitData(0);  // an empty data block's
    ASSERT_GT(room, 65536 - 16 - 2 * FDICore<T>::kUnitHeaderSize - 32);
    const struct {
        int block;
        std::int64_t room;
    } cases[] = {{-1, 0}, {0, room}, {1, room}, {2, 0}, {3, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.block);
        EXPECT_EQ(core.Writer().RoomForUnitData(c.block), c.room);
    }
    const int end = 3 * 65536;
    EXPECT_EQ(core.CalculateLocation(end - FDICore<T>::kUnitHeaderSize + 1), -1);
    EXPECT_EQ(core.CalculateLocation(end - 1), -1);
}

// The engine of a released image finds, reads and takes nothing.
TYPED_TEST(EngineMembers, AReleasedEngineFindsAndTakesNothing) {
    using Fx = TestFixture;
    using T = typename Fx::T;
    FDICore<T> core(3, 65536, 32, Fx::kOrder);
    const std::vector<std::uint8_t> abc{0xA1, 0xB2, 0xC3};
    ASSERT_EQ(core.InsertElementOnCertainBlock(0, abc.data(), 3, 0, 1), FDIErrorCodes::None);
    core.Release();
    EXPECT_EQ(core.ValidateElement(1, 0, nullptr, nullptr), -1);
    EXPECT_FALSE(core.FetchElementData(1, 0));
    const std::array<std::span<const std::uint8_t>, 1> pieces{abc};
    EXPECT_EQ(core.InsertElementOnCertainBlock(0, pieces, 0, 2), FDIErrorCodes::Failure);
}

// The limits a record and a table must keep in an image of this geometry: a
// sequence table holds the entries (10 bytes in version 2, 12 in version 5)
// one granule takes, a version 5 group table those its block takes past 40
// bytes, 12 bytes each.
TEST(EngineLimits, FollowTheGranularityAndTheBlockSize) {
    struct Case {
        FDIVersion version;
        std::uint64_t blockSize, granularity;
        int multiInstance, sequenceEntries;
        std::uint64_t groupEntries;
    };
    const Case cases[] = {
        {FDIVersion::V2x, 65536, 32, 8, 3, 255},   {FDIVersion::V2x, 131072, 128, 40, 12, 255},
        {FDIVersion::V5x, 65536, 32, 8, 2, 5458},  {FDIVersion::V5x, 131072, 128, 40, 10, 10919},
        {FDIVersion::V5x, 52, 32, 8, 2, 1},        {FDIVersion::V5x, 32, 32, 8, 2, 0},
    };
    const auto limits = [](const auto& core, const Case& c) {
        EXPECT_EQ(core.GetMaxSizeOfMultiInstance(), c.multiInstance);
        EXPECT_EQ(core.GetMaxEntriesInSequenceTable(), c.sequenceEntries);
        EXPECT_EQ(core.GetMaxEntriesInGroupTable(), c.groupEntries);
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "version " << static_cast<int>(c.version) << ", blocks of " << c.blockSize
                                        << ", granularity " << c.granularity);
        if (c.version == FDIVersion::V2x)
            limits(FDICore<FDI_TYPE_V2>(2, c.blockSize, c.granularity, ByteOrder::LittleEndian), c);
        else
            limits(FDICore<FDI_TYPE_V5>(2, c.blockSize, c.granularity, ByteOrder::BigEndian), c);
    }
}

}  // namespace
