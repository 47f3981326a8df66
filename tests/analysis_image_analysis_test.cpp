// The one analysis of an image against the checks it gathers, and the public
// analysis over it, in every format: the findings are verify's, the blocks
// and the elements those the surveys and the directory give.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include <fdipack/fdipack.h>

#include "analysis/image_analysis.h"
#include "codeplug/codeplug_map.h"
#include "support/codeplug_image.h"
#include "support/formats.h"

namespace {

using namespace Kestrom;

template <class F>
class ImageAnalysisTest : public fdipack_test::FormatTest<F> {};
TYPED_TEST_SUITE(ImageAnalysisTest, fdipack_test::AllFormats, fdipack_test::FormatName);

// A codeplug written into 4 blocks, then one byte of RT's data and one of
// AB's changed, and a unit header of element 3 invalidated.
std::unique_ptr<IFDI> DamagedImage(FDIVersion version, ByteOrder order) {
    const ByteVector rt(40, 0x5A), ab(2000, 0x3C);
    auto packed = fdipack_test::BlankPacked(version, order);
    packed.pack->WriteCodeplug({{0x5452, rt}, {0x4241, ab}}, 30000);
    auto raw = packed.image->FDIRawStream();
    for (const auto& [value, length] : {std::pair<std::uint8_t, std::size_t>{0x5A, 40}, {0x3C, 2000}}) {
        const ByteVector run(std::min<std::size_t>(length, 64), value);
        const auto at = std::search(raw.begin(), raw.end(), run.begin(), run.end());
        EXPECT_NE(at, raw.end());
        *at ^= 0x01;
    }
    return FDIEntity::CreateFDI(raw, version, order);
}

std::unique_ptr<IFDI> SoundImage(FDIVersion version, ByteOrder order) {
    auto packed = fdipack_test::BlankPacked(version, order);
    packed.pack->WriteCodeplug({{0x5452, ByteVector(40, 1)}, {0x4241, ByteVector(2000, 2)}}, 30000);
    return std::move(packed.image);
}

TYPED_TEST(ImageAnalysisTest, GivesVerifysFindingsAndTheDirectory) {
    const auto version = TestFixture::T::kVersion;
    const auto order = TypeParam::kByteOrder;
    for (const bool damaged : {false, true}) {
        SCOPED_TRACE(damaged ? "damaged" : "sound");
        auto image = damaged ? DamagedImage(version, order) : SoundImage(version, order);
        const auto expected = Analysis::VerifyImage(*image).All();
        const auto found = Verify(*image);
        EXPECT_EQ(found, expected);
        const auto checksums = std::count_if(found.begin(), found.end(), [](const Finding& f) {
            return f.check == "checksum" && f.severity == Severity::Error;
        });
        EXPECT_EQ(checksums, damaged ? 2 : 0);

        const auto report = AnalyseImage(*image);
        EXPECT_EQ(report.findings, expected);
        EXPECT_EQ(report.elements, ListElements(*image));
        ASSERT_EQ(report.blocks.size(), image->Blocks());
        EXPECT_TRUE(report.blocks[0].inUse && report.blocks[0].unitHeaders > 0);
        EXPECT_FALSE(report.blocks.back().inUse);
        EXPECT_EQ(report.blocks.back().state, "free");
        std::int32_t shortOfSpace = -1;
        for (const auto& block : report.blocks)
            if (shortOfSpace < 0 && block.belowFreeSpaceLine) shortOfSpace = static_cast<std::int32_t>(block.index);
        EXPECT_EQ(shortOfSpace, image->ValidateFreeSpace());
    }
}

// Every part of the pass that reads the codeplug map takes the one parse of
// it, and gives what the same part worked out on its own gives.
TYPED_TEST(ImageAnalysisTest, ParsesTheCodeplugMapOnce) {
    const auto version = TestFixture::T::kVersion;
    const auto order = TypeParam::kByteOrder;
    for (const bool damaged : {false, true}) {
        SCOPED_TRACE(damaged ? "damaged" : "sound");
        auto image = damaged ? DamagedImage(version, order) : SoundImage(version, order);
        Analysis::Findings alone;
        std::optional<Analysis::CodeplugReadOut> readOutAlone;
        Analysis::CheckCodeplug(*image, alone, &readOutAlone);
        ASSERT_TRUE(readOutAlone.has_value());
        const auto layoutAlone = Analysis::ReadCodeplugLayout(*image);

        const auto before = codeplugMapParses.load();
        Analysis::ImageAnalysis analysis(*image);
        const auto& all = analysis.AllFindings().All();
        const auto& readOut = analysis.ReadOut();
        const auto& layout = analysis.Layout();
        const auto units = analysis.CodeplugUnits();
        const auto& whyEmpty = analysis.WhyReadsEmpty();
        EXPECT_EQ(codeplugMapParses.load() - before, 1u);

        alone.SortByOffset();
        EXPECT_EQ(analysis.CodeplugFindings().All(), alone.All());
        EXPECT_EQ(all, Analysis::VerifyImage(*image).All());
        EXPECT_EQ(readOut.blocks, readOutAlone->blocks);
        EXPECT_FALSE(readOut.failed);
        EXPECT_EQ(layout.unitDataSizes, layoutAlone.unitDataSizes);
        EXPECT_EQ(layout.unitsPerBlock, layoutAlone.unitsPerBlock);
        EXPECT_FALSE(layout.unitsPerBlock.empty());
        EXPECT_EQ(units, layout.unitDataSizes.size());
        EXPECT_EQ(whyEmpty, std::nullopt);
    }
}

// The findings beside the free-space check and those of it make up verify's.
TYPED_TEST(ImageAnalysisTest, RoomFindingsAreVerifysFreeSpaceWarnings) {
    const auto version = TestFixture::T::kVersion;
    const auto order = TypeParam::kByteOrder;
    auto packed = fdipack_test::BlankPacked(version, order, 3);
    packed.pack->WriteCodeplug({{0x5452, ByteVector(40, 1)}, {0x4241, ByteVector(82000, 2)}}, 82040);
    Analysis::ImageAnalysis analysis(*packed.image);
    const auto& room = analysis.RoomFindings().All();
    ASSERT_FALSE(room.empty());
    for (const auto& f : room) EXPECT_EQ(f.check, "free-space");
    const auto& all = analysis.AllFindings().All();
    const auto& rest = analysis.FindingsBesideRoom().All();
    EXPECT_EQ(all.size(), room.size() + rest.size());
    std::vector<Finding> beside;
    std::copy_if(all.begin(), all.end(), std::back_inserter(beside), [](const Finding& f) { return f.check != "free-space"; });
    EXPECT_EQ(beside, rest);
}

TEST(ImageAnalysisTest, ReleasedImageIsRefusedAtTheBoundary) {
    auto image = FDIEntity::CreateFDI(4, 65536, 32, ByteOrder::LittleEndian, FDIVersion::V2x);
    image->Release();
    EXPECT_THROW(Verify(*image), Korvane::Common::Communication::Brakwell::CCustomException);
}

}  // namespace
