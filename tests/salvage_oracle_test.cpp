// The salvage oracle over a corruption sweep: a codeplug of four blocks, spread
// over two flash blocks, with every single-byte change to 0x00 and to 0xFF and
// every bit flip of its block headers, its unit header lists, its map and every
// codeplug unit. On each damaged image that still opens, the salvage must
// keep the three promises of support/salvage_oracle.h.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fdipack/fdipack.h>

#include "support/formats.h"
#include "support/salvage_codeplug.h"
#include "support/salvage_oracle.h"

using namespace Kestrom;

namespace {

template <class T>
class SalvageOracle : public fdipack_test::FormatTest<T> {
protected:
    using Layout = fdipack_test::SalvageLayout<typename T::Traits>;

    void SetUp() override {
        m_image = fdipack_test::SalvageImage(T::Traits::kVersion, this->kOrder);
        const Layout layout(m_image, this->kOrder);
        ASSERT_EQ(layout.FlashBlockOf(3), 0);
        ASSERT_EQ(layout.FlashBlockOf(4), 1);
        m_written = fdipack_test::LocateWrittenCodeplug<typename T::Traits>(m_image, this->kOrder,
                                                                            fdipack_test::SalvageBlocks());

        // The sweep: block headers, both header lists with their first empty
        // slot, the map and every unit.
        const typename Layout::Core core(m_image, this->kOrder);
        constexpr std::int64_t kBlock = 65536;
        for (std::int64_t b = 0; b < 3; ++b)
            for (std::int64_t i = 0; i < 16; ++i) m_positions.push_back((b + 1) * kBlock - 16 + i);
        for (std::int64_t b = 0; b < 2; ++b) {
            std::int64_t p = b * kBlock;
            while (!core.Flash().UnitHeaderAt(p)->IsEmpty(this->kOrder)) p += Layout::Core::kUnitHeaderSize;
            for (std::int64_t i = b * kBlock; i < p + Layout::Core::kUnitHeaderSize; ++i) m_positions.push_back(i);
        }
        for (const auto& range : layout.data)
            for (std::int64_t i = range.start; i < range.end; ++i) m_positions.push_back(i);
    }

    ByteVector m_image;
    fdipack_test::WrittenCodeplug m_written;
    std::vector<std::int64_t> m_positions;
};

TYPED_TEST_SUITE(SalvageOracle, fdipack_test::AllFormats, fdipack_test::FormatName);

TYPED_TEST(SalvageOracle, UndamagedCodeplugIsRecoveredWhole) {
    const auto fdi = FDIEntity::CreateFDI(this->m_image, TypeParam::Traits::kVersion, this->kOrder);
    const auto result = SalvageCodeplug(*fdi);
    EXPECT_TRUE(result.mapProblem.empty());
    EXPECT_TRUE(result.unusableRecords.empty());
    EXPECT_TRUE(result.unplacedUnits.empty());
    EXPECT_EQ(fdipack_test::SalvageViolation(this->m_written, result, {}), "");
    ASSERT_EQ(result.blocks.size(), this->m_written.blocks.size());
    for (const auto& block : result.blocks) {
        EXPECT_FALSE(block.foundWithoutMap);
        EXPECT_EQ(block.recovered, (std::vector<SalvageRange>{{0, block.bytes.size()}}));
        EXPECT_TRUE(block.notes.empty());
    }
}

TYPED_TEST(SalvageOracle, EverySingleByteChange) {
    ByteVector mutated = this->m_image;
    std::size_t opened = 0;
    for (const std::int64_t pos : this->m_positions) {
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
            const std::int64_t changed[] = {pos};
            ASSERT_EQ(fdipack_test::SalvageViolation(this->m_written, SalvageCodeplug(*fdi), changed), "")
                << "byte " << pos << " = " << int{value};
        }
        mutated[static_cast<std::size_t>(pos)] = original;
    }
    EXPECT_GT(opened, this->m_positions.size());
}

}  // namespace
