// The element index and the insertion cursor against the walks they replace.
// The walk is the reference: every look-up through an index must give its
// position, size, reclaim count and bytes, on sound images and on damaged
// ones; and insertions through a cursor must write what insertions without one
// write.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <random>
#include <type_traits>
#include <utility>
#include <vector>

#include <fdipack/fdipack.h>

#include "analysis/visit_core.h"
#include "core/fdi_core.h"
#include "support/codeplug_data.h"
#include "support/formats.h"
#include "support/image_builder.h"
#include "support/index_vs_walk.h"

using namespace Kestrom;
using fdipack_test::AllFormats;
using fdipack_test::Block;
using fdipack_test::FormatName;
using fdipack_test::FormatTest;
using fdipack_test::IndexVsWalkMismatch;

namespace {

template <class F>
class ElementIndexTest : public FormatTest<F> {
protected:
    using Base = FormatTest<F>;
    using typename Base::T;
    using typename Base::Builder;
    using typename Base::Unit;
    using typename Base::State;
    using Core = FDICore<T>;

    static std::unique_ptr<IFDI> CodeplugImage() {
        auto image = FDIEntity::CreateFDI(3, 65536, 32, Base::kOrder, T::kVersion);
        CodeplugFDIFactory::CreateCodeplugFDIPack(image.get())
            ->WriteCodeplug({Block("RT", 10, 1), Block("AB", 2000, 2), Block("CD", 20, 3), Block("EF", 900, 4)}, 3000);
        return image;
    }

    // Each form and each refusal the look-up knows, over two 64 KiB blocks: a
    // fragmented element (id 1), a multi-instance element (2), a single-instance
    // one (3), one stored twice (4), a fragment ahead of a single-instance unit
    // (5), and a unit of type 1.
    static Builder ElementsImage() {
        auto image = Base::InUse(2);
        const auto fragmented = Base::kHasTableNumbers ? image.FragmentedElement(1, {{1, 2}, {1}})
                                                       : image.FragmentedElement(1, {{1, 1, 2}});
        int slot = fragmented.nextTableSlot;
        std::uint64_t offset = fragmented.nextTableOffset;
        image.MultiInstance(0, slot++, {.id = 2, .offset = offset++}, 6, {State::Invalid, State::Valid, State::Empty},
                            std::vector<std::uint8_t>(18, 0x5A));
        image.Header(0, slot++, {.id = 4, .offset = offset++}, {0x44});
        image.Header(0, slot++, {.id = 5, .offset = offset++, .attribute = T::UNIT_ATTR_DATA_FRAGMENT});
        slot = fragmented.nextFragmentSlot;
        offset = fragmented.nextFragmentOffset + 1;
        image.Header(1, slot++, {.id = 3, .size = 2, .offset = ++offset}, {0x33, 0x34});
        image.Header(1, slot++, {.id = 4, .offset = ++offset}, {0x45});
        image.Header(1, slot++, {.id = 5, .offset = ++offset}, {0x55});
        image.Header(1, slot++, {.id = 1, .offset = ++offset, .type = 1}, {0x11});
        return image;
    }

    // The bytes whose damage the look-up must judge: every block header, every
    // header slot up to the first empty one and the slot after it, and the
    // first `dataBytes` bytes of each unit's data.
    static std::vector<std::size_t> BytesThatMatter(const Core& core, std::int64_t dataBytes) {
        std::vector<std::size_t> positions;
        const auto blockSize = static_cast<std::int64_t>(core.BlockSize());
        const auto order = core.FDIByteOrder();
        for (std::int64_t block = 0; block < static_cast<std::int64_t>(core.Blocks()); ++block) {
            const std::int64_t start = block * blockSize;
            for (std::int64_t i = blockSize - 16; i < blockSize; ++i) positions.push_back(static_cast<std::size_t>(start + i));
            for (std::int64_t p = start;; p += Base::H) {
                const auto header = core.Flash().UnitHeaderAt(p);
                for (std::int64_t i = 0; i < Base::H; ++i) positions.push_back(static_cast<std::size_t>(p + i));
                if (!header || header->IsEmpty(order)) break;
                const int data = core.CalculateLocation(static_cast<int>(p));
                for (std::int64_t i = 0; data >= 0 && i < dataBytes && data + i < core.Flash().DataLength(); ++i)
                    positions.push_back(static_cast<std::size_t>(data + i));
            }
        }
        return positions;
    }

    // Every single-byte change of those bytes to 0x00 and 0xFF, and every bit
    // flip: the look-ups, and the codeplug read-out when `readOut`.
    static void ExpectIndexAgreesUnderEveryDamage(Core& core, std::int64_t dataBytes, bool readOut = false) {
        using CP = std::conditional_t<T::kVersion == FDIVersion::V2x, CP_FORMAT_TYPE_V2, CP_FORMAT_TYPE_V5>;
        const auto mismatchOf = [&]() -> std::optional<std::string> {
            if (auto mismatch = IndexVsWalkMismatch(core)) return mismatch;
            if (readOut) return fdipack_test::ReadOutMismatch<CP>(core);
            return std::nullopt;
        };
        ASSERT_EQ(mismatchOf(), std::nullopt) << "undamaged";
        const auto image = core.Flash().WritableBytes();
        int changes = 0;
        for (const std::size_t pos : BytesThatMatter(core, dataBytes)) {
            const std::uint8_t original = image[pos];
            std::vector<std::uint8_t> values{0x00, 0xFF};
            for (int bit = 0; bit < 8; ++bit) values.push_back(static_cast<std::uint8_t>(original ^ (1u << bit)));
            for (const std::uint8_t value : values) {
                if (value == original) continue;
                image[pos] = value;
                const auto mismatch = mismatchOf();
                image[pos] = original;
                ++changes;
                ASSERT_EQ(mismatch, std::nullopt) << "byte " << pos << " changed from " << int{original} << " to " << int{value};
            }
        }
        EXPECT_GT(changes, 1000);
    }

    // A small image of chaos: random bytes drawn mostly from the values the
    // records use, blocks in use or not, header lists that end or run on past
    // their block header into the next blocks, and header fields from small
    // ranges so that ids, tables and instances meet.
    static std::unique_ptr<Core> RandomImage(std::mt19937& random) {
        const int blocks = 2 + static_cast<int>(random() % 4);
        const int blockSize = 256 << (random() % 2);
        Builder image(blocks, blockSize, Base::kOrder, 32);
        const std::uint8_t alphabet[] = {0x00, 0x01, 0x02, 0x03, 0xFF, 0xFF, 0xFF, 0xF0, T::TABLE_ENTRY_VALID,
                                         static_cast<std::uint8_t>(T::MI_VALID), static_cast<std::uint8_t>(T::MI_EMPTY)};
        for (auto& byte : image.bytes())
            byte = random() % 8 == 0 ? static_cast<std::uint8_t>(random()) : alphabet[random() % std::size(alphabet)];
        const std::uint64_t attributes[] = {T::UNIT_ATTR_SINGLE_INSTANCE, T::UNIT_ATTR_MULTI_INSTANCE, T::UNIT_ATTR_GROUP_TABLE,
                                            T::UNIT_ATTR_SEQUENCE_TABLE, T::UNIT_ATTR_DATA_FRAGMENT};
        const std::uint64_t statuses[] = {T::UNIT_STATUS_VALID, T::UNIT_STATUS_VALID, T::UNIT_STATUS_VALID,
                                          T::UNIT_STATUS_VALID, T::UNIT_STATUS_INVALID};
        const int slotsPerBlock = blockSize / Base::H;
        for (int block = 0; block < blocks; ++block) {
            const bool runsOn = random() % 3 == 0;
            const int headers = runsOn ? slotsPerBlock + static_cast<int>(random() % (2 * slotsPerBlock))
                                       : static_cast<int>(random() % 8);
            for (int slot = 0; slot <= headers; ++slot) {
                if (image.HeaderPos(block, slot) + Base::H > image.bytes().size()) break;
                Unit unit{.id = random() % 4,
                          .size = random() % 4,
                          .offset = random() % static_cast<std::uint64_t>(blockSize / 32 + 1),
                          .attribute = random() % 6 == 0 ? random() % 16 : attributes[random() % 5],
                          .type = random() % 5 == 0 ? random() % 3 : 0,
                          .status = random() % 9 == 0 ? random() % 65536 : statuses[random() % 5],
                          .table = random() % 2};
                if (slot == headers && !runsOn) unit.status = T::UNIT_STATUS_EMPTY;
                image.Header(block, slot, unit);
            }
        }
        // Block headers last, so that a list can run through them; their erase
        // counts, which no walk reads, are random, so that they need not read
        // as an empty slot.
        for (int block = 0; block < blocks; ++block) {
            const auto kind = random() % 8;
            const std::uint64_t logical = random() % static_cast<std::uint64_t>(blocks);
            if (kind == 0) image.Block(block, logical, T::BLOCK_STATUS_WRITE, 0x1234);
            else if (kind == 1) image.Block(block, logical, T::BLOCK_STATUS_ERASING);
            else image.Block(block, logical);
            const std::size_t info = image.BlockStart(block + 1) - 16;
            for (std::size_t i = 0; i < 8; ++i) image.bytes()[info + i] = alphabet[random() % std::size(alphabet)];
        }
        return image.Core();
    }
};
TYPED_TEST_SUITE(ElementIndexTest, AllFormats, FormatName);

TYPED_TEST(ElementIndexTest, AgreesWithTheWalkOnACodeplugUnderEveryDamageAndSoDoesTheReadOut) {
    using Fx = TestFixture;
    const auto image = Fx::CodeplugImage();
    Analysis::VisitCore(*image, [](auto& core) {
        if constexpr (std::is_same_v<std::remove_cvref_t<decltype(core)>, typename Fx::Core>)
            // The map is the first unit's data; its records decide the whole read-out.
            Fx::ExpectIndexAgreesUnderEveryDamage(core, 80, true);
        else
            ADD_FAILURE() << "the image opened in the other version";
    });
}

TYPED_TEST(ElementIndexTest, AgreesWithTheWalkOnEveryFormUnderEveryDamage) {
    using Fx = TestFixture;
    const auto core = Fx::ElementsImage().Core();
    // Table entries and multi-instance records lie in the first bytes of their units.
    Fx::ExpectIndexAgreesUnderEveryDamage(*core, 40);
}

// And the bitmap of ids in use, which reads each header slot once, holds the
// ids of the walk's list, which repeats the headers of lists that run on.
TYPED_TEST(ElementIndexTest, AgreesWithTheWalkOnRandomImagesWhoseHeaderListsRunOn) {
    using Fx = TestFixture;
    std::mt19937 random(20261222);
    for (int i = 0; i < 1500; ++i) {
        const auto core = Fx::RandomImage(random);
        const auto mismatch = IndexVsWalkMismatch(*core);
        ASSERT_EQ(mismatch, std::nullopt) << "random image " << i;
        for (const int type : {0, 1}) {
            std::array<std::uint8_t, 8192> listed{}, marked{};
            for (const auto id : core->FindAllUsedIds(type)) listed[id / 8] |= static_cast<std::uint8_t>(1u << (id % 8));
            core->FindAllUsedIds(marked, type);
            ASSERT_EQ(marked, listed) << "random image " << i << ", type " << type;
        }
    }
}

// An index describes the image as it was made: after any write, and for any
// other type, the look-up walks; so does a look-up handed an index of no image.
TYPED_TEST(ElementIndexTest, AnIndexIsIgnoredAfterAWriteAndForAnotherType) {
    using Fx = TestFixture;
    auto core = Fx::InUse(2).Core();
    const std::uint8_t bytes[] = {1, 2, 3};
    ASSERT_EQ(core->InsertElementOnCertainBlock(0, bytes, 3, 0, 7), FDIErrorCodes::None);
    const auto index = core->Walk().IndexElements(0);
    EXPECT_EQ(core->ValidateElement(7, 0, nullptr, nullptr, &index), 0);
    const ElementIndex none;  // describes no image
    EXPECT_EQ(core->ValidateElement(7, 0, nullptr, nullptr, &none), 0);

    ASSERT_EQ(core->InsertElementOnCertainBlock(1, bytes, 3, 0, 8), FDIErrorCodes::None);
    EXPECT_EQ(core->ValidateElement(8, 0, nullptr, nullptr, &index), Fx::kBlockSize);
    ASSERT_EQ(core->InsertElementOnCertainBlock(1, bytes, 3, 0, 7), FDIErrorCodes::None);
    EXPECT_EQ(core->ValidateElement(7, 0, nullptr, nullptr, &index), -1) << "element 7 is stored twice now";

    // Element 8 moves to block 0 with the copy.
    const auto beforeCopy = core->Walk().IndexElements(0);
    auto other = Fx::InUse(2).Core();
    ASSERT_EQ(other->InsertElementOnCertainBlock(0, bytes, 3, 0, 8), FDIErrorCodes::None);
    core->CopyImageFrom(*other);
    EXPECT_EQ(core->ValidateElement(8, 0, nullptr, nullptr, &beforeCopy), 0);

    auto typed = Fx::InUse(1);
    typed.Header(0, 0, {.id = 1, .offset = 1, .type = 1}).Header(0, 1, {.id = 1, .offset = 2});
    auto typedCore = typed.Core();
    const auto ofType0 = typedCore->Walk().IndexElements(0);
    EXPECT_EQ(typedCore->ValidateElement(1, 0, nullptr, nullptr, &ofType0), Fx::H);
    EXPECT_EQ(typedCore->ValidateElement(1, 1, nullptr, nullptr, &ofType0), 0);
}

// Bytes written through the image's write path, not the engine's insertions,
// leave an index and a cursor learnt before on an old stamp: the look-up walks
// the bytes as they are now, and the insertion reads its block's list afresh.
TYPED_TEST(ElementIndexTest, AWriteThroughTheImageLeavesAnIndexAndACursorStale) {
    using Fx = TestFixture;
    using T = typename Fx::T;
    auto core = Fx::InUse(2).Core();
    const std::uint8_t bytes[] = {1, 2, 3};
    InsertionCursor cursor;
    ASSERT_EQ(core->InsertElementOnCertainBlock(0, bytes, 3, 0, 7, &cursor), FDIErrorCodes::None);
    ASSERT_EQ(core->InsertElementOnCertainBlock(0, bytes, 3, 0, 8, &cursor), FDIErrorCodes::None);
    const auto index = core->Walk().IndexElements(0);
    ASSERT_EQ(core->ValidateElement(7, 0, nullptr, nullptr, &index), 0);

    core->Flash().WritableUnitHeaderAt(0)->SetStatus(T::UNIT_STATUS_INVALID);
    EXPECT_EQ(core->ValidateElement(7, 0, nullptr, nullptr, &index), -1) << "the index still names slot 0";

    // Both headers erased again: the list of block 0 is empty, and the next
    // insertion goes into its first slot, not after where the cursor last was.
    const auto image = core->Flash().WritableBytes();
    std::fill_n(image.begin(), 2 * Fx::H, std::uint8_t{0xFF});
    ASSERT_EQ(core->InsertElementOnCertainBlock(0, bytes, 3, 0, 9, &cursor), FDIErrorCodes::None);
    EXPECT_EQ(core->ValidateElement(9, 0, nullptr, nullptr), 0);
}

// Ids far apart, out of order in the chain: each id in use has its own
// positions in chain order, and ids between, below and above them have none.
// The look-up over the walked chain gives the engine's walking answer.
TYPED_TEST(ElementIndexTest, AnIndexOfIdsFarApartHoldsEachIdsPositionsAndNoOthers) {
    using Fx = TestFixture;
    auto image = Fx::InUse(1);
    const int ids[] = {0xFFFE, 3, 0x8000, 3};
    for (int slot = 0; slot < 4; ++slot) image.Header(0, slot, {.id = static_cast<std::uint64_t>(ids[slot]), .offset = static_cast<std::uint64_t>(slot + 1)});
    auto core = image.Core();
    const auto index = core->Walk().IndexElements(0);
    const int H = Fx::H;
    const struct {
        std::int64_t id;
        std::vector<std::int32_t> positions;
    } cases[] = {
        {3, {H, 3 * H}}, {0x8000, {2 * H}}, {0xFFFE, {0}}, {0, {}},      {2, {}},  {4, {}},
        {0x7FFF, {}},    {0x8001, {}},      {0xFFFD, {}},  {0xFFFF, {}}, {-1, {}}, {0x10000, {}},
    };
    const auto chain = fdipack_test::WalkedChain(*core, 0);
    for (const auto& c : cases) {
        const auto got = index.PositionsOf(c.id);
        EXPECT_EQ(std::vector<std::int32_t>(got.begin(), got.end()), c.positions) << "id " << c.id;
        int walkSize = -1, chainSize = -1;
        const int id = static_cast<int>(c.id);
        EXPECT_EQ(core->Lookup().ValidateElementOnChain(id, chain, &chainSize, nullptr),
                  core->ValidateElement(id, 0, &walkSize, nullptr)) << "id " << c.id;
        EXPECT_EQ(chainSize, walkSize) << "id " << c.id;
    }
    EXPECT_EQ(IndexVsWalkMismatch(*core), std::nullopt);
}

// Insertions through one cursor, with writes that do not go through it in
// between, write exactly what insertions without a cursor write, up to and past
// a full block.
TYPED_TEST(ElementIndexTest, InsertionsThroughACursorWriteWhatInsertionsWithoutOneWrite) {
    using Fx = TestFixture;
    auto plain = Fx::InUse(3).Core();
    auto cursored = Fx::InUse(3).Core();
    InsertionCursor cursor;
    std::mt19937 random(6);
    std::vector<std::uint8_t> data(6000);
    for (auto& byte : data) byte = static_cast<std::uint8_t>(random());
    int flashFull = 0;
    for (int id = 0; id < 120; ++id) {
        const int block = static_cast<int>(random() % 3);
        const int size = 1 + static_cast<int>(random() % data.size());
        const bool outside = id % 17 == 5;  // an insertion that does not use the cursor
        const auto expected = plain->InsertElementOnCertainBlock(block, data.data(), size, 0, id);
        const auto got = cursored->InsertElementOnCertainBlock(block, data.data(), size, 0, id, outside ? nullptr : &cursor);
        ASSERT_EQ(got, expected) << "insertion " << id;
        if (got == FDIErrorCodes::FlashFull) ++flashFull;
        ASSERT_TRUE(std::ranges::equal(plain->Flash().Bytes(), cursored->Flash().Bytes())) << "insertion " << id;
    }
    EXPECT_GT(flashFull, 10);
}

// The chain's order by id and then position, from the sort by comparison for a
// short chain and from the bucket passes for a long one, and from comparison
// again when the positions do not grow or an id is not 16-bit.
TEST(SortChainById, GivesTheOrderOfIdThenPosition) {
    using Chain = std::vector<std::pair<std::int64_t, std::int32_t>>;
    const auto chainOf = [](std::size_t length, std::uint32_t seed, std::int64_t ids) {
        std::mt19937 random(seed);
        Chain chain;
        for (std::size_t k = 0; k < length; ++k)
            chain.emplace_back(static_cast<std::int64_t>(random() % static_cast<std::uint32_t>(ids)),
                               static_cast<std::int32_t>(32 * k));
        return chain;
    };
    struct Case {
        const char* name;
        Chain chain;
    };
    Case cases[] = {
        {"empty", {}},
        {"short", chainOf(25, 1, 65536)},
        {"long, ids in both bytes", chainOf(5000, 2, 65536)},
        {"long, few ids", chainOf(3000, 3, 7)},
        {"long, positions that do not grow", chainOf(500, 4, 300)},
        {"long, an id past 16 bits", chainOf(500, 5, 300)},
        {"long, in order already", chainOf(800, 6, 65536)},
        {"long, in order but its last id", chainOf(800, 7, 65536)},
    };
    std::ranges::reverse(cases[4].chain);
    cases[5].chain[17].first = 0x10000;
    // A write-in's chain: ids grow with the positions.
    for (const std::size_t k : {6u, 7u}) {
        for (std::size_t n = 0; n < cases[k].chain.size(); ++n) cases[k].chain[n].first = static_cast<std::int64_t>(n / 3);
    }
    cases[7].chain.back().first = 0;
    for (auto& c : cases) {
        auto expected = c.chain;
        std::ranges::sort(expected);
        SortChainById(c.chain);
        EXPECT_EQ(c.chain, expected) << c.name;
    }
}

}  // namespace
