// The analysis layer's format detection and its one way into the engine.
#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include <fdipack/custom_exception.h>
#include <fdipack/detection.h>
#include <fdipack/fdi.h>

#include "format/fdi_traits.h"
#include "analysis/format_detection.h"
#include "analysis/format_readouts.h"
#include "analysis/visit_core.h"
#include "support/formats.h"
#include "support/image_builder.h"

namespace {

using namespace Kestrom;
using namespace Kestrom::Analysis;

// The format V5beImage is built in, and so the answer detection has to reach.
constexpr ImageFormat kV5be{FDIVersion::V5x, ByteOrder::BigEndian};

// A version 5, big-endian image with one unit in block 0.
std::vector<std::uint8_t> V5beImage() {
    fdipack_test::ImageBuilder<FDI_TYPE_V5> image(4, 65536, ByteOrder::BigEndian);
    // Three of the four blocks are in use and the last is left free. The single unit header is
    // what detection has to go by.
    image.BlocksInUse(3).Header(0, 0, {.id = 7, .size = 1, .offset = 1});
    return image.bytes();
}

// An IFDI that is not the library's own image.
class ForeignImage final : public IFDI {
public:
    // The version is whatever the test claims, so the object can pose as a version the library has
    // an engine for.
    explicit ForeignImage(FDIVersion version) : m_version(version) {}
    void Release() override {}
    ByteVector FDIRawStream() const override { return {}; }
    std::int32_t UnitGranularity() const override { return 32; }
    FDIVersion Version() const override { return m_version; }
    std::uint64_t MaxBlocks() const override { return 0; }
    std::uint64_t Blocks() const override { return 0; }
    std::uint64_t BlockSize() const override { return 0; }
    ByteOrder FDIByteOrder() const override { return ByteOrder::LittleEndian; }
    std::int32_t ValidateFreeSpace() override { return -1; }

private:
    FDIVersion m_version;
};

TEST(ImageFormat, EachFormatHasItsNameAndDescription) {
    const struct {
        ImageFormat format;
        const char* name;
        const char* description;
    } cases[] = {
        {{FDIVersion::V2x, ByteOrder::LittleEndian}, "v2le", "version 2, little-endian"},
        {{FDIVersion::V2x, ByteOrder::BigEndian}, "v2be", "version 2, big-endian"},
        {{FDIVersion::V5x, ByteOrder::LittleEndian}, "v5le", "version 5, little-endian"},
        {kV5be, "v5be", "version 5, big-endian"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FormatName(c.format), c.name);
        EXPECT_EQ(FormatDescription(c.format), c.description);
        EXPECT_EQ(ParseFormatName(c.name), c.format);
    }
    EXPECT_EQ(ParseFormatName("v5"), std::nullopt);
    EXPECT_EQ(ParseFormatName("V2LE"), std::nullopt);
}

TEST(VisitCore, CallsWithTheEngineOfTheImagesVersion) {
    const auto fdi = OpenInFormat(V5beImage(), kV5be);
    // decltype of the parameter is a reference, so it must be decayed before it can equal the
    // engine's type.
    EXPECT_TRUE(VisitCore(*fdi, [](auto& core) { return std::is_same_v<std::decay_t<decltype(core)>, CoreV5>; }));
    // Through a const image the visitor is handed a const engine; the lambda takes it as such.
    const IFDI& constFdi = *fdi;
    EXPECT_EQ(VisitCore(constFdi, [](const auto& core) { return core.Blocks(); }), 4u);
}

TEST(VisitCore, RefusesAnImageThatIsNotTheLibrarys) {
    // For versions 2 and 5 an engine exists, so the refusal must come from the object itself and
    // not from its version. Unknown has no engine to choose.
    for (const auto version : {FDIVersion::V2x, FDIVersion::V5x, FDIVersion::Unknown}) {
        ForeignImage foreign(version);
        EXPECT_THROW(VisitCore(foreign, [](auto& core) { return core.Blocks(); }), std::invalid_argument);
    }
}

TEST(DetectFormat, ChoosesTheFormatWithTheMostPlausibleHeaders) {
    const auto [fdi, detection] = DetectFormat(V5beImage());
    // Asserted, not just expected, because the checks below make sense only for an opened image;
    // the refusal text is printed if it fails.
    ASSERT_EQ(detection.outcome, DetectionOutcome::Opened) << detection.refusal;
    ASSERT_NE(fdi, nullptr);
    EXPECT_EQ(detection.chosen, kV5be);
    EXPECT_FALSE(detection.given);
    // Two versions by two byte orders.
    EXPECT_EQ(detection.candidates.size(), 4u);
    EXPECT_TRUE(detection.how.starts_with("detected: ")) << detection.how;
    // One plausible header out of one: the unit that V5beImage writes.
    EXPECT_NE(detection.how.find("v5be 1 of 1"), std::string::npos) << detection.how;
}

// Version 2 block headers read alike in both byte orders; a unit header's
// Offset of 8 reads as 2048 big-endian, past the block.
TEST(DetectFormat, TheChoiceNamesHowManyFormatsOpen) {
    fdipack_test::ImageBuilder<FDI_TYPE_V2> image(4, 65536, ByteOrder::LittleEndian);
    image.BlocksInUse(3).Header(0, 0, {.id = 7, .size = 1, .offset = 8});
    const auto [fdi, detection] = DetectFormat(image.bytes());
    ASSERT_EQ(detection.outcome, DetectionOutcome::Opened) << detection.refusal;
    EXPECT_EQ(detection.how, "detected: the most plausible unit headers of 2 formats that open: v2le 1 of 1, v2be 0 of 1");
}

// Another format counts only when its read-out holds a block: a map without
// an RT record reads out as no blocks.
TEST(OtherFormatsWithACodeplug, LeavesOutAFormatThatReadsOutNoBlocks) {
    fdipack_test::ImageBuilder<FDI_TYPE_V5> image(4, 65536, ByteOrder::LittleEndian);
    image.BlocksInUse(3).Header(0, 0, {.id = 0, .size = 1, .offset = 1}, std::vector<std::uint8_t>(32, 0));
    constexpr ImageFormat kV5le{FDIVersion::V5x, ByteOrder::LittleEndian};
    const auto fdi = OpenInFormat(image.bytes(), kV5le);
    ASSERT_TRUE(ReadCodeplug(*fdi).empty());
    EXPECT_TRUE(OtherFormatsWithACodeplug(image.bytes(), kV5be).empty());
}

TEST(DetectFormat, AGivenFormatIsTriedAlone) {
    const auto opened = DetectFormat(V5beImage(), kV5be);
    EXPECT_EQ(opened.detection.outcome, DetectionOutcome::Opened);
    EXPECT_TRUE(opened.detection.given);
    EXPECT_TRUE(opened.detection.candidates.empty());

    const std::vector<std::uint8_t> odd(100000, 0xFF);
    const auto refused = DetectFormat(odd, kV5be);
    EXPECT_EQ(refused.detection.outcome, DetectionOutcome::GivenRefused);
    EXPECT_EQ(refused.fdi, nullptr);
    EXPECT_EQ(refused.detection.errorCode, FDIErrorCodes::FDIFailure);
    EXPECT_TRUE(refused.detection.refusal.starts_with("does not open as v5be: ")) << refused.detection.refusal;
}

TEST(DetectFormat, AnImageNoFormatOpensKeepsEveryFormatsFailure) {
    const std::vector<std::uint8_t> odd(100000, 0xFF);
    const auto [fdi, detection] = DetectFormat(odd);
    EXPECT_EQ(detection.outcome, DetectionOutcome::NoneOpens);
    EXPECT_EQ(fdi, nullptr);
    EXPECT_EQ(detection.errorCode, FDIErrorCodes::FDIFailure);
    EXPECT_EQ(detection.refusal,
              "not a valid image in any format (v2le, v2be, v5le, v5be: the image is 100000 bytes, not a multiple of "
              "65536 or 131072)");
    ASSERT_EQ(detection.candidates.size(), 4u);
    for (const auto& candidate : detection.candidates) {
        EXPECT_FALSE(candidate.opens) << FormatName(candidate.format);
        EXPECT_TRUE(candidate.failure.starts_with("RD4005_FDI_FDIFailure: ")) << candidate.failure;
    }
}

TEST(DetectFormat, TheReportOfFormatsThatDoNotOpenGroupsThemByReason) {
    // Builds a candidate by hand, so the grouping can be tested with mixed reasons without an
    // image that produces them.
    const auto candidate = [](ImageFormat format, bool opens, std::string reason) {
        FormatCandidate c;
        c.format = format;
        c.opens = opens;
        c.reason = std::move(reason);
        return c;
    };
    const std::vector<FormatCandidate> candidates = {
        candidate({FDIVersion::V2x, ByteOrder::LittleEndian}, true, ""),
        candidate({FDIVersion::V2x, ByteOrder::BigEndian}, false, "no block in use"),
        candidate({FDIVersion::V5x, ByteOrder::LittleEndian}, false, "a block header out of place"),
        candidate(kV5be, false, "no block in use"),
    };
    // v2be and v5be are joined although v5le stands between them in the list, and v2le, which
    // opens, is left out. Groups come in the order their reasons first appear.
    EXPECT_EQ(NoFormatReport(candidates),
              "not a valid image in any format (v2be, v5be: no block in use) (v5le: a block header out of place)");
}

// The public detection reads the bytes in place and decides alike in every
// format; the image chosen then opens by taking the bytes over.
template <class F>
class PublicDetection : public fdipack_test::FormatTest<F> {};
TYPED_TEST_SUITE(PublicDetection, fdipack_test::AllFormats, fdipack_test::FormatName);

TYPED_TEST(PublicDetection, ChoosesTheFormatAndTheChoiceAdoptsTheBytes) {
    using Fx = TestFixture;
    // An Offset of 8 reads as 2048 in the other byte order, past the block.
    auto image = Fx::InUse(3);
    image.Header(0, 0, {.id = 7, .size = 1, .offset = 8});
    std::vector<std::uint8_t> bytes = image.bytes();
    const ImageFormat format{Fx::T::kVersion, Fx::kOrder};

    const auto detection = DetectImageFormat(bytes);
    ASSERT_EQ(detection.outcome, DetectionOutcome::Opened) << detection.refusal;
    EXPECT_EQ(detection.chosen, format);
    EXPECT_EQ(detection.errorCode, FDIErrorCodes::None);
    ASSERT_EQ(detection.candidates.size(), kAllFormats.size());
    for (std::size_t i = 0; i < kAllFormats.size(); ++i) {
        const auto& candidate = detection.candidates[i];
        SCOPED_TRACE(FormatName(candidate.format));
        EXPECT_EQ(candidate.format, kAllFormats[i]);
        if (candidate.format == format) {
            EXPECT_EQ(candidate.plausibility.implausible, 0);
        }
        EXPECT_EQ(candidate.opens, candidate.failure.empty());
        if (!candidate.opens) {
            EXPECT_EQ(candidate.failureCode, FDIErrorCodes::FDIFailure);
            EXPECT_EQ(candidate.failure, "RD4005_FDI_FDIFailure: " + candidate.reason);
        }
    }
    const auto given = DetectImageFormat(bytes, format);
    EXPECT_EQ(given.outcome, DetectionOutcome::Opened);
    EXPECT_TRUE(given.candidates.empty());

    const auto dataOf = [](const IFDI& fdi) {
        return VisitCore(fdi, [](const auto& core) { return core.Flash().Bytes().data(); });
    };
    auto again = bytes;
    const auto* held = bytes.data();
    const auto adopted = FDIEntity::AdoptFDI(std::move(bytes), detection.chosen.version, detection.chosen.byteOrder);
    EXPECT_EQ(dataOf(*adopted), held);
    EXPECT_EQ(adopted->FDIRawStream(), image.bytes());

    held = again.data();
    const auto detected = DetectAndAdopt(std::move(again));
    ASSERT_NE(detected.fdi, nullptr);
    EXPECT_EQ(detected.detection.how, detection.how);
    EXPECT_EQ(dataOf(*detected.fdi), held);
}

// A refused vector stays the caller's, byte for byte, through the public
// entry and through detection's own adoption.
TEST(AdoptFDI, ARefusedVectorIsLeftAsItWas) {
    std::vector<std::uint8_t> bytes = V5beImage();
    const auto before = bytes;
    EXPECT_THROW(FDIEntity::AdoptFDI(std::move(bytes), FDIVersion::V2x, ByteOrder::LittleEndian),
                 Korvane::Common::Communication::Brakwell::CCustomException);
    EXPECT_EQ(bytes, before);
    EXPECT_EQ(FDIEntity::AdoptFDI(std::move(bytes), FDIVersion::Unknown, ByteOrder::LittleEndian), nullptr);
    EXPECT_EQ(bytes, before);

    bytes.resize(100000, 0xFF);
    const auto grown = bytes;
    const auto refused = DetectAndAdopt(std::move(bytes));
    EXPECT_EQ(refused.fdi, nullptr);
    EXPECT_EQ(refused.detection.errorCode, FDIErrorCodes::FDIFailure);
    EXPECT_EQ(bytes, grown);
}

// Bytes that are no image at all are a refusal of each format, with the
// engine's reason; a format given is refused with the generic code.
TEST(DetectImageFormat, AnEmptyImageIsRefusedByEveryFormat) {
    const auto none = DetectImageFormat({});
    EXPECT_EQ(none.outcome, DetectionOutcome::NoneOpens);
    EXPECT_EQ(none.errorCode, FDIErrorCodes::FDIFailure);
    EXPECT_EQ(none.refusal, "not a valid image in any format (v2le, v2be, v5le, v5be: fdiStream: the image is empty)");
    const auto given = DetectImageFormat({}, kV5be);
    EXPECT_EQ(given.outcome, DetectionOutcome::GivenRefused);
    EXPECT_EQ(given.errorCode, FDIErrorCodes::Failure);
    EXPECT_EQ(given.refusal, "does not open as v5be: fdiStream: the image is empty");
}

}  // namespace
