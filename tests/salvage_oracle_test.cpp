// The salvage oracle over a corruption sweep: a codeplug of four blocks, spread
// over two flash blocks, with every single-byte change to 0x00 and to 0xFF and
// every bit flip of its block headers, its unit header lists, its map and every
// codeplug unit. On each damaged image that still opens, the salvage must
//  1. recover intact and byte for byte every block none of whose units, unit
//     headers, earlier unit headers in the same list or block header changed;
//  2. never report a block intact with bytes other than those written;
//  3. report a block partial or lost only if one of its units, their headers
//     (as in 1), its map record or the map's header changed.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <fdipack/fdipack.h>

#include "support/formats.h"
#include "support/salvage_codeplug.h"

using namespace Kestrom;
using fdipack_test::ImageRange;

namespace {

// Where a written block lies: the bytes whose change may cost it (its units'
// data, their unit headers and every header before them in the same list, the
// flash block headers over them), and its map record.
struct WrittenBlock {
    std::uint16_t id;
    std::uint64_t firstUnit;
    std::uint64_t unitCount;
    ByteVector bytes;
    std::vector<ImageRange> own;
    ImageRange record;
};

template <class T>
class SalvageOracle : public fdipack_test::FormatTest<T> {
protected:
    using Layout = fdipack_test::SalvageLayout<typename T::Traits>;
    static constexpr std::int64_t kBlock = Layout::kBlock;

    void SetUp() override {
        m_image = fdipack_test::SalvageImage(T::Traits::kVersion, this->kOrder);
        const Layout layout(m_image, this->kOrder);
        m_mapHeader = layout.MapHeader();
        ASSERT_EQ(layout.FlashBlockOf(3), 0);
        ASSERT_EQ(layout.FlashBlockOf(4), 1);

        const auto blocks = fdipack_test::SalvageBlocks();
        const std::vector<std::uint64_t> unitCounts = {1, 1, 1, 2};
        std::uint64_t first = 1;
        for (std::size_t r = 0; r < blocks.size(); ++r) {
            WrittenBlock block{blocks[r].first, first, unitCounts[r], blocks[r].second, {}, layout.Record(static_cast<std::int64_t>(r))};
            for (std::uint64_t k = first; k < first + unitCounts[r]; ++k) {
                const std::int64_t slot = layout.slots[k];
                const std::int64_t flashBlock = slot / kBlock * kBlock;
                block.own.push_back(layout.data[k]);
                block.own.push_back({flashBlock, slot + Layout::Core::kUnitHeaderSize});
                block.own.push_back({flashBlock + kBlock - 16, flashBlock + kBlock});
            }
            m_written.push_back(std::move(block));
            first += unitCounts[r];
        }

        // The sweep: block headers, both header lists with their first empty
        // slot, the map and every unit.
        const typename Layout::Core core(m_image, this->kOrder);
        for (std::int64_t b = 0; b < 3; ++b)
            for (std::int64_t i = 0; i < 16; ++i) m_positions.push_back((b + 1) * kBlock - 16 + i);
        for (std::int64_t b = 0; b < 2; ++b) {
            std::int64_t p = b * kBlock;
            while (!core.UnitHeaderAt(p)->IsEmpty(this->kOrder)) p += Layout::Core::kUnitHeaderSize;
            for (std::int64_t i = b * kBlock; i < p + Layout::Core::kUnitHeaderSize; ++i) m_positions.push_back(i);
        }
        for (const auto& range : layout.data)
            for (std::int64_t i = range.start; i < range.end; ++i) m_positions.push_back(i);
    }

    bool Touched(const WrittenBlock& block, std::int64_t pos, bool withMap) const {
        for (const auto& range : block.own)
            if (range.Holds(pos)) return true;
        return withMap && (block.record.Holds(pos) || m_mapHeader.Holds(pos));
    }

    const WrittenBlock* WrittenAt(std::uint64_t firstUnit) const {
        for (const auto& block : m_written)
            if (block.firstUnit == firstUnit) return &block;
        return nullptr;
    }

    void Check(const SalvageResult& result, std::int64_t pos) const {
        for (const auto& written : m_written) {
            if (Touched(written, pos, false)) continue;
            const auto found = std::find_if(result.blocks.begin(), result.blocks.end(),
                                            [&](const SalvagedBlock& b) { return b.firstUnit == written.firstUnit; });
            ASSERT_NE(found, result.blocks.end()) << "untouched block at unit " << written.firstUnit << " is missing";
            EXPECT_EQ(found->status, SalvageStatus::Intact) << "untouched block at unit " << written.firstUnit;
            EXPECT_EQ(found->id, written.id);
            EXPECT_EQ(found->unitCount, written.unitCount);
            EXPECT_TRUE(found->bytes == written.bytes) << "untouched block at unit " << written.firstUnit;
        }
        for (const auto& block : result.blocks) {
            if (block.status == SalvageStatus::Intact) {
                const auto* written = WrittenAt(block.firstUnit);
                ASSERT_NE(written, nullptr) << "an intact block at unit " << block.firstUnit << " that was never written";
                EXPECT_TRUE(block.bytes == written->bytes) << "intact block at unit " << block.firstUnit << " differs";
                continue;
            }
            // Some block that owns one of its units was touched.
            bool touched = false;
            for (const auto& written : m_written)
                if (written.firstUnit < block.firstUnit + block.unitCount &&
                    block.firstUnit < written.firstUnit + written.unitCount)
                    touched = touched || Touched(written, pos, true);
            EXPECT_TRUE(touched) << "block at unit " << block.firstUnit << " reported damaged, but none of it changed";
        }
    }

    ByteVector m_image;
    std::vector<WrittenBlock> m_written;
    ImageRange m_mapHeader;
    std::vector<std::int64_t> m_positions;
};

TYPED_TEST_SUITE(SalvageOracle, fdipack_test::AllFormats, fdipack_test::FormatName);

TYPED_TEST(SalvageOracle, UndamagedCodeplugIsRecoveredWhole) {
    const auto fdi = FDIEntity::CreateFDI(this->m_image, TypeParam::Traits::kVersion, this->kOrder);
    const auto result = SalvageCodeplug(*fdi);
    EXPECT_TRUE(result.mapProblem.empty());
    EXPECT_TRUE(result.unusableRecords.empty());
    EXPECT_TRUE(result.unplacedUnits.empty());
    ASSERT_EQ(result.blocks.size(), this->m_written.size());
    for (std::size_t i = 0; i < result.blocks.size(); ++i) {
        const auto& block = result.blocks[i];
        EXPECT_EQ(block.status, SalvageStatus::Intact);
        EXPECT_FALSE(block.foundWithoutMap);
        EXPECT_EQ(block.id, this->m_written[i].id);
        EXPECT_TRUE(block.bytes == this->m_written[i].bytes);
        EXPECT_EQ(block.recovered, (std::vector<SalvageRange>{{0, block.bytes.size()}}));
        EXPECT_TRUE(block.notes.empty());
    }
}

TYPED_TEST(SalvageOracle, EverySingleByteChange) {
    ByteVector mutated = this->m_image;
    std::size_t opened = 0;
    for (const auto pos : this->m_positions) {
        const std::uint8_t original = this->m_image[static_cast<std::size_t>(pos)];
        std::vector<std::uint8_t> variants = {0x00, 0xFF};
        for (int bit = 0; bit < 8; ++bit) variants.push_back(static_cast<std::uint8_t>(original ^ (1u << bit)));
        for (const auto value : variants) {
            if (value == original) continue;
            mutated[static_cast<std::size_t>(pos)] = value;
            std::unique_ptr<IFDI> fdi;
            try {
                fdi = FDIEntity::CreateFDI(mutated, TypeParam::Traits::kVersion, this->kOrder);
            } catch (const std::exception&) {
                continue;
            }
            ++opened;
            SCOPED_TRACE("byte " + std::to_string(pos) + " = " + std::to_string(value));
            this->Check(SalvageCodeplug(*fdi), pos);
            if (::testing::Test::HasFailure()) return;
        }
        mutated[static_cast<std::size_t>(pos)] = original;
    }
    EXPECT_GT(opened, this->m_positions.size());
}

}  // namespace
