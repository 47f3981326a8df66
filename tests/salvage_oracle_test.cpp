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

#include <string>
#include <vector>

#include <fdipack/fdipack.h>

#include "codeplug/codeplug_types.h"
#include "core/fdi_core.h"
#include "support/formats.h"

using namespace Kestrom;

namespace {

struct Range {
    std::int64_t start = 0;
    std::int64_t end = 0;
    bool Holds(std::int64_t pos) const { return pos >= start && pos < end; }
};

// Each unit's data is one odd byte value, so that no run of its bytes sums to
// 0 modulo 65536 and no other data size can match its checksum by chance.
CodeplugBlockList OracleCodeplug() {
    ByteVector ab(856, 0xA5);
    ab.insert(ab.end(), 200, 0xB3);
    return {{0x5452, ByteVector(30, 0x5B)}, {0x4443, ByteVector(7, 0x01)}, {0x4645, ByteVector(20, 0x3D)},
            {0x4241, ab}};
}

// Where the written codeplug lies: per block, the bytes whose change may cost it
// (its units' data, their unit headers and every header before them in the
// same list, the flash block headers over them), and its map record.
struct WrittenBlock {
    std::uint16_t id;
    std::uint64_t firstUnit;
    std::uint64_t unitCount;
    ByteVector bytes;
    std::vector<Range> own;
    Range record;
};

template <class T>
class SalvageOracle : public fdipack_test::FormatTest<T> {
protected:
    using Core = FDICore<typename T::Traits>;
    static constexpr std::int64_t kBlock = 65536;

    void SetUp() override {
        const auto version = T::Traits::kVersion;
        const auto fdi = FDIEntity::CreateFDI(3, kBlock, 32, this->kOrder, version);
        // A share of 40 data bytes: RT, CD and EF go to flash block 0 with the
        // map, both units of AB to flash block 1.
        CodeplugFDIFactory::CreateCodeplugFDIPack(fdi.get())->WriteCodeplug(OracleCodeplug(), 80);
        m_image = fdi->FDIRawStream();

        Core core(m_image, this->kOrder);
        const auto index = core.IndexElements(0);
        const auto slotOf = [&](std::uint64_t k) { return std::int64_t{index.PositionsOf(static_cast<std::int64_t>(k))[0]}; };
        const auto dataOf = [&](std::uint64_t k) {
            const std::int64_t p = slotOf(k);
            const std::int64_t loc = core.CalculateLocation(static_cast<int>(p));
            return Range{loc, loc + static_cast<std::int64_t>(core.UnitHeaderAt(p)->GetSize(this->kOrder)) * 32};
        };
        const std::int64_t e = version == FDIVersion::V2x ? 8 : 12;
        const std::int64_t map = dataOf(0).start;
        constexpr std::int64_t n = 5;
        m_mapHeader = {map, map + 4 + 2 * n};

        const auto blocks = OracleCodeplug();
        const std::vector<std::pair<std::size_t, std::uint64_t>> layout = {{0, 1}, {1, 1}, {2, 1}, {3, 2}};
        std::uint64_t first = 1;
        for (std::size_t r = 0; r < layout.size(); ++r) {
            const auto& [which, count] = layout[r];
            WrittenBlock block{blocks[which].first, first, count, blocks[which].second, {}, {}};
            for (std::uint64_t k = first; k < first + count; ++k) {
                const std::int64_t slot = slotOf(k);
                const std::int64_t flashBlock = slot / kBlock * kBlock;
                block.own.push_back(dataOf(k));
                block.own.push_back({flashBlock, slot + Core::kUnitHeaderSize});
                block.own.push_back({flashBlock + kBlock - 16, flashBlock + kBlock});
            }
            block.record = {m_mapHeader.end + e * static_cast<std::int64_t>(r),
                            m_mapHeader.end + e * static_cast<std::int64_t>(r + 1)};
            m_written.push_back(std::move(block));
            first += count;
        }
        ASSERT_EQ(slotOf(4) / kBlock, 1) << "AB's units are meant to lie in flash block 1";
        ASSERT_EQ(slotOf(3) / kBlock, 0);

        // The sweep: block headers, both header lists with their first empty
        // slot, the map and every unit.
        for (std::int64_t b = 0; b < 3; ++b)
            for (std::int64_t i = 0; i < 16; ++i) m_positions.push_back((b + 1) * kBlock - 16 + i);
        for (std::int64_t b = 0; b < 2; ++b) {
            std::int64_t p = b * kBlock;
            while (!core.UnitHeaderAt(p)->IsEmpty(this->kOrder)) p += Core::kUnitHeaderSize;
            for (std::int64_t i = b * kBlock; i < p + Core::kUnitHeaderSize; ++i) m_positions.push_back(i);
        }
        for (std::uint64_t k = 0; k <= n; ++k)
            for (std::int64_t i = dataOf(k).start; i < dataOf(k).end; ++i) m_positions.push_back(i);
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
    Range m_mapHeader;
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
