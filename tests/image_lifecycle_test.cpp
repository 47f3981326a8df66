// Opening, creating, validating and releasing images through the entry points.
#include <gtest/gtest.h>

#include <limits>

#include <fdipack/fdipack.h>

#include "core/fdi_core.h"
#include "core/fdi_image.h"
#include "support/expect_custom.h"
#include "support/hex.h"
#include "support/image_builder.h"
#include "support/readonly_mapping.h"

using namespace Kestrom;
using fdipack_test::ErrorIdOf;
using fdipack_test::Hex;
using fdipack_test::ImageBuilder;
using fdipack_test::InnerCodeOf;
using fdipack_test::ToHex;

namespace {

constexpr auto LE = ByteOrder::LittleEndian;
constexpr auto BE = ByteOrder::BigEndian;

// Gives the last 16 bytes of the block that ends just before `blockEnd`, the place of its block
// header. `blockEnd` is exclusive and must lie between 16 and the image size, as nothing here
// checks it: block 1 of 64 KiB blocks needs 2 * 65536.
std::vector<std::uint8_t> Tail16(const ByteVector& image, std::size_t blockEnd) {
    return {image.begin() + static_cast<std::ptrdiff_t>(blockEnd - 16),
            image.begin() + static_cast<std::ptrdiff_t>(blockEnd)};
}

// Blocks carrying the given logical numbers (-1: erased header), each in use,
// with one unit header in block 0 so that the header-list check passes.
template <class T>
ByteVector BlocksWithNumbers(std::initializer_list<int> numbers, int blockSize = 65536) {
    ImageBuilder<T> image(static_cast<int>(numbers.size()), blockSize);
    int k = 0;
    for (int n : numbers) {
        // Position and logical number are separate: {2, 0, 1} puts number 2 into physical block 0.
        // `k` advances for -1 too, so a skipped block keeps its place as an erased one.
        if (n >= 0) image.Block(k, static_cast<std::uint64_t>(n));
        ++k;
    }
    image.Header(0, 0, {.id = 1, .size = 1, .offset = 1});
    return image.bytes();
}

}  // namespace

// An unknown version is reported by a null pointer or false, not by an exception. The version is
// looked at before the data: three bytes are too short for a block header, yet the answer is still
// false.
TEST(EntryPoints, UnknownVersionsGiveNoObject) {
    const ByteVector bytes(65536, 0xFF);
    EXPECT_EQ(FDIEntity::CreateFDI(bytes, FDIVersion::Unknown, LE), nullptr);
    EXPECT_EQ(FDIEntity::CreateFDI(4, 65536, 32, LE, static_cast<FDIVersion>(3)), nullptr);
    EXPECT_FALSE(FDIEntity::IsFDIDataBlock(std::vector<std::uint8_t>(3), FDIVersion::Unknown, LE));
    EXPECT_EQ(FDIEntity::GetMaxFDIBlockHeaderSize(), 16u);
}

// An empty image and one of an impossible length fail in different ways: the first gets the
// general identifier, the second the format failure, whose inner exception also carries the
// FDIFailure code. 1000 bytes are no multiple of 65536 or 131072.
TEST(EntryPoints, OpeningFailuresCarryTheirIdentifiers) {
    EXPECT_EQ(ErrorIdOf([] { FDIEntity::CreateFDI(ByteVector{}, FDIVersion::V2x, LE); }),
              "RD4999_FDI_DotFXException");
    const ByteVector thousand(1000, 0);
    EXPECT_EQ(ErrorIdOf([&] { FDIEntity::CreateFDI(thousand, FDIVersion::V2x, LE); }),
              "RD4005_FDI_FDIFailure");
    EXPECT_EQ(InnerCodeOf([&] { FDIEntity::CreateFDI(thousand, FDIVersion::V2x, LE); }),
              FDIErrorCodes::FDIFailure);
}

TEST(EntryPoints, IsFDIDataBlockLooksAtTheLast16BytesOnly) {
    // 32 bytes: a sound version 2 block header, then 16 erased bytes. The rotation by 16 swaps the
    // halves, so the same bytes change the answer only by moving the header to the end.
    auto buffer = Hex("FFFFFFFF FFFFFFFF F0 00 01 000000 F0F0  FFFFFFFF FFFFFFFF FF FF FF FFFFFF FFFF");
    EXPECT_FALSE(FDIEntity::IsFDIDataBlock(buffer, FDIVersion::V2x, LE));
    std::rotate(buffer.begin(), buffer.begin() + 16, buffer.end());
    EXPECT_TRUE(FDIEntity::IsFDIDataBlock(buffer, FDIVersion::V2x, LE));
    EXPECT_TRUE(FDIEntity::IsFDIDataBlock(buffer, FDIVersion::V2x, BE));
    const std::vector<std::uint8_t> short15(15, 0);
    EXPECT_EQ(ErrorIdOf([&] { FDIEntity::IsFDIDataBlock(short15, FDIVersion::V5x, LE); }),
              "RD4999_FDI_DotFXException");
    // The same 15 bytes that throw for a known version give false here, because an unknown version
    // is settled before the length is checked.
    EXPECT_FALSE(FDIEntity::IsFDIDataBlock(short15, FDIVersion::Unknown, LE));
}

TEST(EntryPoints, IsDataBlockChecksItsArguments) {
    // Called on the typed core, the check throws a plain std::invalid_argument for null. Through
    // FDIEntity, argument errors arrive wrapped under an RD4999 identifier.
    EXPECT_THROW(FDICore<FDI_TYPE_V2>::IsDataBlock(nullptr, 16, LE), std::invalid_argument);
    const auto v5 = Hex("FFFFFFFF FFFFFFFF 0000 0100 F0F0 C0 00");
    // One byte short of a header is simply no data block here, whereas FDIEntity::IsFDIDataBlock
    // throws for 15 bytes. With all 16 present both byte orders agree; the F0 F0 pair reads the
    // same either way round.
    EXPECT_FALSE(FDICore<FDI_TYPE_V5>::IsDataBlock(v5.data(), 15, LE));
    EXPECT_TRUE(FDICore<FDI_TYPE_V5>::IsDataBlock(v5.data(), 16, LE));
    EXPECT_TRUE(FDICore<FDI_TYPE_V5>::IsDataBlock(v5.data(), 16, BE));
}

TEST(BlankImage, Version2LayoutAndProperties) {
    const auto fdi = FDIEntity::CreateFDI(8, 65536, 32, LE, FDIVersion::V2x);
    const auto image = fdi->FDIRawStream();
    ASSERT_EQ(image.size(), 524288u);
    // Blocks 0 to 6 get a header with their own position as logical number; block 7, the last,
    // stays erased as the spare. Only byte 9 of the expected header changes with `k`.
    for (int k = 0; k < 7; ++k) {
        auto expected = Hex("FFFFFFFF FFFFFFFF F0 00 01 000000 F0F0");
        expected[9] = static_cast<std::uint8_t>(k);
        EXPECT_EQ(Tail16(image, (k + 1) * 65536u), expected) << k;
    }
    std::size_t headerBytes = 0;
    // Each comparison adds 0 or 1, so this counts the written bytes of the whole image. The total
    // of 56 also proves that the spare block is untouched and that nothing was written outside the
    // headers, which the loop above can't see.
    for (std::size_t i = 0; i < image.size(); ++i) headerBytes += image[i] != 0xFF;
    EXPECT_EQ(headerBytes, 7u * 8);  // only the headers differ from 0xFF: F0, k, 01, 00 00 00, F0 F0
    EXPECT_EQ(fdi->MaxBlocks(), 8u);
    EXPECT_EQ(fdi->Blocks(), 8u);
    EXPECT_EQ(fdi->BlockSize(), 65536u);
    EXPECT_EQ(fdi->UnitGranularity(), 32);
    EXPECT_EQ(fdi->Version(), FDIVersion::V2x);
    EXPECT_EQ(fdi->FDIByteOrder(), LE);
    // With no unit header anywhere, the free-space check finds nothing to accept and answers -1,
    // although the object itself is usable.
    EXPECT_EQ(fdi->ValidateFreeSpace(), -1);
    // No block holds a unit header, so the blank image does not open again.
    EXPECT_EQ(ErrorIdOf([&] { FDIEntity::CreateFDI(image, FDIVersion::V2x, LE); }),
              "RD4005_FDI_FDIFailure");
}

TEST(BlankImage, Version5HeadersInBothByteOrders) {
    const auto le = FDIEntity::CreateFDI(3, 65536, 128, LE, FDIVersion::V5x)->FDIRawStream();
    const auto be = FDIEntity::CreateFDI(3, 65536, 128, BE, FDIVersion::V5x)->FDIRawStream();
    // Block 1's header: the logical number 1 and the field after it are two bytes each, so they
    // turn from 01 00 into 00 01 with the byte order. The F0 F0 and the zero bytes look alike in
    // both.
    EXPECT_EQ(ToHex(Tail16(le, 2 * 65536)), "FF FF FF FF FF FF FF FF 01 00 01 00 F0 F0 00 00");
    EXPECT_EQ(ToHex(Tail16(be, 2 * 65536)), "FF FF FF FF FF FF FF FF 00 01 00 01 F0 F0 00 00");
    EXPECT_EQ(Tail16(le, 3 * 65536), std::vector<std::uint8_t>(16, 0xFF));
}

TEST(BlankImage, DegenerateGeometriesStillWork) {
    // A single block is also the last one, so it is the spare and gets no header: the image is
    // 65536 erased bytes.
    const auto one = FDIEntity::CreateFDI(1, 65536, 32, LE, FDIVersion::V2x);
    EXPECT_EQ(one->FDIRawStream(), ByteVector(65536, 0xFF));
    const auto none = FDIEntity::CreateFDI(0, 65536, 32, LE, FDIVersion::V5x);
    EXPECT_TRUE(none->FDIRawStream().empty());
    EXPECT_EQ(none->ValidateFreeSpace(), -1);
    // Blocks() reports the count as asked for, while MaxBlocks() keeps what is left of it in 16
    // bits: 65537 - 65536 = 1. The buffer follows the latter, so it is one block of 16 bytes. Code
    // that walks the bytes must not take Blocks() as its bound here.
    const auto many = FDIEntity::CreateFDI(65537, 16, 32, BE, FDIVersion::V2x);
    EXPECT_EQ(many->Blocks(), 65537u);
    EXPECT_EQ(many->MaxBlocks(), 1u);
    EXPECT_EQ(many->FDIRawStream(), ByteVector(16, 0xFF));
}

// The image alone, without the engine around it: a view exists only inside it,
// for any block number or position, however far out.
TEST(BlankImage, HandsOutNoViewOutsideItself) {
    const FDIImage<FDI_TYPE_V5> image(4, 65536, 32, BE);
    constexpr auto kFar = std::numeric_limits<std::int64_t>::max();
    ASSERT_TRUE(image.BlockInfoOf(2).has_value());
    EXPECT_EQ(image.BlockInfoOf(2)->GetLogicalBlockNum(), 2);
    EXPECT_EQ(image.BlockInfoOf(2)->Order(), BE);
    EXPECT_TRUE(image.BlockInfoOf(3).has_value()) << "the erased spare block has a header too";
    // -1 and 4 are the nearest misses around blocks 0 to 3. kFar / 65536 is the last number whose
    // start still fits in 64 bits, though its end does not; for the two larger ones even the start
    // would overflow. A bounds check that multiplies first would go wrong on these.
    for (const std::int64_t block : {std::int64_t{-1}, std::int64_t{4}, kFar / 65536, kFar / 2, kFar}) {
        EXPECT_FALSE(image.BlockInfoOf(block).has_value()) << block;
        EXPECT_FALSE(image.IsBlockInUse(block)) << block;
    }
    // A version 5 unit header takes 12 bytes. At DataLength() - 11 only 11 are left, so this is
    // the first position near the end where a header no longer fits.
    for (const std::int64_t pos : {std::int64_t{-1}, image.DataLength() - 11, kFar})
        EXPECT_FALSE(image.UnitHeaderAt(pos).has_value()) << pos;
}

TEST(BlankImage, RefusesGeometryItCannotAddress) {
    struct Case {
        std::uint64_t blocks, blockSize, granularity;
        const char* message;  // a part of it
    };
    // A granularity opening cannot detect crashed the write-in (a division by
    // 0 for 2^40) or read back negative (2^31).
    const Case cases[] = {
        {4, 65536, 0, "granularity: 0 is neither 32 nor 128"},
        {4, 65536, 64, "granularity: 64 is neither 32 nor 128"},
        {4, 65536, 1ull << 31, "granularity: 2147483648 is neither 32 nor 128"},
        {4, 65536, 1ull << 40, "granularity: 1099511627776 is neither 32 nor 128"},
        {4, 15, 32, "blockSize"},                       // a block smaller than its header
        {1ull << 40, 1ull << 40, 32, "2 GiB"},          // byte count overflows 64 bits
        {32768, 65536, 32, "2 GiB"},                    // exactly 2^31 bytes
        {0xFFFFFFFFFFFFFFFFull, 16, 32, "2 GiB"},
    };
    for (const auto& c : cases) {
        for (auto version : {FDIVersion::V2x, FDIVersion::V5x}) {
            bool invalidArgument = false;
            try {
                FDIEntity::CreateFDI(c.blocks, c.blockSize, c.granularity, LE, version);
            } catch (const fdipack_test::CCustomException& e) {
                EXPECT_EQ(e.ErrorId(), "RD4999_FDI_DotFXException");
                EXPECT_NE(e.Message().find(c.message), std::string::npos) << e.Message();
                try {
                    std::rethrow_exception(e.InnerException());
                } catch (const std::invalid_argument&) {
                    invalidArgument = true;
                } catch (...) {
                }
            }
            EXPECT_TRUE(invalidArgument) << c.blocks << " x " << c.blockSize << ", granularity " << c.granularity;
        }
    }
    EXPECT_NE(FDIEntity::CreateFDI(32767, 16, 32, LE, FDIVersion::V2x), nullptr);
}

TEST(OpenImage, RefusesStreamsOf2GiBOrMore) {
    const fdipack_test::ReadOnlyMapping huge(0x80000000u);
    // Without this the test could pass for the wrong reason: if the mapping failed, the span would
    // be empty, and an empty image is refused with the same RD4999 identifier.
    ASSERT_FALSE(huge.bytes().empty());
    EXPECT_EQ(ErrorIdOf([&] { FDIEntity::CreateFDI(huge.bytes(), FDIVersion::V2x, LE); }),
              "RD4999_FDI_DotFXException");
}

TEST(OpenImage, BlockSizeAndCountFromLogicalNumbers) {
    struct Case {
        std::vector<int> numbers;  // per 64 KiB block; -1 erased
        std::uint64_t blockSize;   // 0: rejected
        std::uint64_t blocks;
    };
    // 64 KiB is tried first and 128 KiB only when the numbers do not fit. In {0, 0, 1, 2} the
    // double 0 rules out 64 KiB, and 262144 bytes are two blocks of 128 KiB. In {0, -1, -1, 1} it
    // is the two missing numbers. Three 64 KiB blocks leave no second try, since 196608 / 131072
    // is 1.5. The order of the numbers is free, and a spare block is not required.
    const Case cases[] = {
        {{0, 1, -1}, 65536, 3},
        {{2, 0, 1}, 65536, 3},
        {{0, 0, -1}, 0, 0},        // duplicate, and 196608 is no multiple of 131072
        {{0, 0, 1, 2}, 131072, 2}, // the 128 KiB candidate is taken unchecked
        {{0, -1, -1, 1}, 131072, 2},
        {{0, 5, 1}, 0, 0},         // a number beyond the block count
    };
    auto build = [](const std::vector<int>& numbers) {
        ImageBuilder<FDI_TYPE_V2> image(static_cast<int>(numbers.size()), 65536);
        for (std::size_t k = 0; k < numbers.size(); ++k)
            if (numbers[k] >= 0) image.Block(static_cast<int>(k), static_cast<std::uint64_t>(numbers[k]));
        image.Header(0, 0, {.id = 1, .size = 1, .offset = 1});
        return image.bytes();
    };
    for (const auto& c : cases) {
        const auto bytes = build(c.numbers);
        if (c.blockSize == 0) {
            EXPECT_EQ(ErrorIdOf([&] { FDIEntity::CreateFDI(bytes, FDIVersion::V2x, LE); }),
                      "RD4005_FDI_FDIFailure");
            continue;
        }
        const auto fdi = FDIEntity::CreateFDI(bytes, FDIVersion::V2x, LE);
        EXPECT_EQ(fdi->BlockSize(), c.blockSize);
        EXPECT_EQ(fdi->Blocks(), c.blocks);
        EXPECT_EQ(fdi->MaxBlocks(), c.blocks);
        // Opening only reads: the stream handed back equals the input byte for byte, whichever
        // block size was chosen.
        EXPECT_EQ(fdi->FDIRawStream(), bytes);
    }
}

TEST(OpenImage, HeaderListMustEndAtAMultipleOfTheHeaderSize) {
    // One version 5 header (12 bytes): its list ends at 12, no multiple of 8.
    ImageBuilder<FDI_TYPE_V5> v5(2, 65536);
    // The list ends at 12, one whole version 5 header, but 12 % 8 is 4, so the same bytes are
    // refused as version 2.
    v5.Block(0, 0).Header(0, 0, {.id = 1, .size = 1, .offset = 1});
    EXPECT_NE(FDIEntity::CreateFDI(v5.bytes(), FDIVersion::V5x, LE), nullptr);
    EXPECT_EQ(ErrorIdOf([&] { FDIEntity::CreateFDI(v5.bytes(), FDIVersion::V2x, LE); }),
              "RD4005_FDI_FDIFailure");
    // Two of them end at 24, which fits both versions.
    v5.Header(0, 1, {.id = 2, .size = 1, .offset = 2});
    // 24 is two headers of 12 or three of 8. Passing this check therefore does not prove the
    // version; the caller's choice of version decides how the image is read.
    EXPECT_NE(FDIEntity::CreateFDI(v5.bytes(), FDIVersion::V2x, LE), nullptr);
    // A block without any erased word below its header qualifies: 65520 % 12 == 0.
    ImageBuilder<FDI_TYPE_V5> full(2, 65536);
    full.Block(0, 0);
    // Zeroes everything below the 16-byte block header, so the search for an erased word runs to
    // 65520, which is 5460 headers of 12 bytes, and that position counts as the list's end.
    std::fill(full.bytes().begin(), full.bytes().begin() + 65520, std::uint8_t{0});
    EXPECT_NE(FDIEntity::CreateFDI(full.bytes(), FDIVersion::V5x, LE), nullptr);
}

TEST(OpenImage, AtMostOneFreeBlockBeforeTheLast) {
    auto build = [](std::initializer_list<bool> dataBlock) {
        ImageBuilder<FDI_TYPE_V2> image(static_cast<int>(dataBlock.size()), 65536);
        int k = 0;
        for (bool data : dataBlock) {
            // A free block still carries its logical number; only the status byte stays erased.
            // The numbers therefore pass, and the refusal below can come only from the count of
            // free blocks.
            image.Block(k, static_cast<std::uint64_t>(k), data ? 0xF0 : 0xFF);
            ++k;
        }
        image.Header(static_cast<int>(dataBlock.size()) - 1, 0, {.id = 1, .size = 1, .offset = 1});
        return image.bytes();
    };
    // Blocks 1 and 2 are free, but block 2 is the last and does not count. In the next image
    // blocks 0 and 1 are free and both count.
    EXPECT_NE(FDIEntity::CreateFDI(build({true, false, false}), FDIVersion::V2x, LE), nullptr);
    EXPECT_EQ(ErrorIdOf([&] { FDIEntity::CreateFDI(build({false, false, true}), FDIVersion::V2x, LE); }),
              "RD4005_FDI_FDIFailure");
}

TEST(OpenImage, GranularityFromTheLowestUnitData) {
    struct Case {
        std::uint64_t lastOffset;
        std::size_t dataBelowInfo;   // bytes between the lowest data and the BLOCK_INFO
        std::uint64_t lastStatus;    // status of the header just before the empty one
        std::int32_t granularity;
    };
    // The granularity is the distance divided by the Offset: 2560 / 20 = 128 and 640 / 20 = 32.
    // The Offset 10 row would also give 128, and so would the two rows with another status, so
    // their 32 shows the default staying in force rather than a result of the division.
    const Case cases[] = {
        {20, 2560, FDI_TYPE_V2::UNIT_STATUS_VALID, 128},
        {20, 640, FDI_TYPE_V2::UNIT_STATUS_VALID, 32},
        {20, 2550, FDI_TYPE_V2::UNIT_STATUS_VALID, 128},  // rounded up to 2560
        {20, 2000, FDI_TYPE_V2::UNIT_STATUS_VALID, 32},   // 100: no decision
        {10, 1280, FDI_TYPE_V2::UNIT_STATUS_VALID, 32},   // Offset below 15: no decision
        {20, 2560, FDI_TYPE_V2::UNIT_STATUS_INVALID, 32},
        {20, 2560, FDI_TYPE_V2::UNIT_STATUS_NOT_USED, 32},
    };
    for (const auto& c : cases) {
        ImageBuilder<FDI_TYPE_V2> image(2, 65536);
        image.Block(0, 0);
        image.Header(0, 0, {.id = 1, .size = 20, .offset = c.lastOffset});
        // The last header before the empty slot is the one that counts. Header 0 is valid with the
        // same Offset, so a search that fell back to it would give 128 in the last two rows.
        image.Header(0, 1, {.id = 2, .size = 1, .offset = c.lastOffset, .status = c.lastStatus});
        // One written byte is enough to mark the lowest data: for 2560 it lies at 65520 - 2560 =
        // 62960, and everything between it and the header list stays erased.
        image.Bytes(65520 - c.dataBelowInfo, {0x00});
        const auto fdi = FDIEntity::CreateFDI(image.bytes(), FDIVersion::V2x, LE);
        EXPECT_EQ(fdi->UnitGranularity(), c.granularity) << c.lastOffset << " " << c.dataBelowInfo;
    }
}

TEST(OpenImage, GranularityPassesOverBlocksThatCannotDecide) {
    // Block 0's header list runs into its BLOCK_INFO without an empty slot;
    // block 1 then decides.
    ImageBuilder<FDI_TYPE_V2> image(3, 65536);
    image.Block(0, 0).Block(1, 1);
    // 8190 headers of 8 bytes fill the 65520 bytes below the BLOCK_INFO exactly. Their Offset of
    // 40 would be large enough, so only the missing empty slot keeps block 0 from deciding.
    for (int slot = 0; slot < 65520 / 8; ++slot) image.Header(0, slot, {.id = 1, .size = 1, .offset = 40});
    image.Header(1, 0, {.id = 2, .size = 20, .offset = 20});
    image.Bytes(2 * 65536 - 16 - 2560, {0x00});
    EXPECT_EQ(FDIEntity::CreateFDI(image.bytes(), FDIVersion::V2x, LE)->UnitGranularity(), 128);
    // A block not in BLOCK_STATUS_WRITE never decides.
    ImageBuilder<FDI_TYPE_V2> updating(2, 65536);
    // Apart from its status this block would decide for 128, as 2560 / 20 does, so the 32 comes
    // from the status alone.
    updating.Block(0, 0, FDI_TYPE_V2::BLOCK_STATUS_UPDATING).Header(0, 0, {.id = 1, .size = 20, .offset = 20});
    updating.Bytes(65520 - 2560, {0x00});
    EXPECT_EQ(FDIEntity::CreateFDI(updating.bytes(), FDIVersion::V2x, LE)->UnitGranularity(), 32);
}

TEST(OpenImage, ByteOrderDecidesHowNumbersRead) {
    // Three blocks make 196608 bytes, so once the numbers fail at 64 KiB there is no 128 KiB
    // reading to fall back on. Number 0 reads the same in both orders; block 1 is the one that
    // turns into 256.
    const auto le = BlocksWithNumbers<FDI_TYPE_V5>({0, 1, -1});
    EXPECT_NE(FDIEntity::CreateFDI(le, FDIVersion::V5x, LE), nullptr);
    // Read big-endian, logical numbers 0x0100 are beyond the block count.
    EXPECT_EQ(ErrorIdOf([&] { FDIEntity::CreateFDI(le, FDIVersion::V5x, BE); }),
              "RD4005_FDI_FDIFailure");
}

// Release may be called again without effect, but it ends the object's use: the stream, the
// properties and the free-space check then throw std::logic_error directly, not wrapped in the
// library's own exception.
TEST(ImageRelease, TwiceIsHarmlessAndLaterUseThrows) {
    auto fdi = FDIEntity::CreateFDI(2, 65536, 32, LE, FDIVersion::V5x);
    fdi->Release();
    fdi->Release();
    EXPECT_THROW(fdi->FDIRawStream(), std::logic_error);
    EXPECT_THROW(fdi->UnitGranularity(), std::logic_error);
    EXPECT_THROW(fdi->Version(), std::logic_error);
    EXPECT_THROW(fdi->MaxBlocks(), std::logic_error);
    EXPECT_THROW(fdi->Blocks(), std::logic_error);
    EXPECT_THROW(fdi->BlockSize(), std::logic_error);
    EXPECT_THROW(fdi->FDIByteOrder(), std::logic_error);
    EXPECT_THROW(fdi->ValidateFreeSpace(), std::logic_error);
}

TEST(WorkingCopy, CloneKeepsGeometryAndBytesAndIsIndependent) {
    ImageBuilder<FDI_TYPE_V5> built(4, 65536, BE);
    built.Block(0, 0).Block(1, 1).Block(2, 2).Header(0, 0, {.id = 1, .size = 20, .offset = 20});
    built.Bytes(65520 - 2560, {0x00});
    FDICore<FDI_TYPE_V5> image(built.bytes(), BE);
    ASSERT_EQ(image.UnitGranularity(), 128);
    const auto copy = image.Clone();
    EXPECT_EQ(copy->FDIRawStream(), image.FDIRawStream());
    EXPECT_EQ(copy->UnitGranularity(), 128);
    EXPECT_EQ(copy->BlockSize(), image.BlockSize());
    EXPECT_EQ(copy->Blocks(), image.Blocks());
    EXPECT_EQ(copy->MaxBlocks(), image.MaxBlocks());
    EXPECT_EQ(copy->FDIByteOrder(), BE);
    copy->Flash().WritableBytes()[5] = 0x42;
    EXPECT_NE(copy->FDIRawStream(), image.FDIRawStream());
    image.CopyImageFrom(*copy);
    EXPECT_EQ(copy->FDIRawStream(), image.FDIRawStream());
    FDICore<FDI_TYPE_V5> other(1, 65536, 32, BE);
    EXPECT_THROW(image.CopyImageFrom(other), std::invalid_argument);
}
