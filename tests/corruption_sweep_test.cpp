// Corruption sweep: a small valid image of each format, with every single-byte
// change to 0x00 and to 0xFF and every single-bit flip of its block headers,
// unit headers and codeplug map, must open, read out and report free space
// with a result or a clean CCustomException, never anything else.
#include <gtest/gtest.h>

#include <vector>

#include <fdipack/fdipack.h>

#include "core/fdi_core.h"

using namespace Kestrom;
using Korvane::Common::Communication::Brakwell::CCustomException;

namespace {

struct Format {
    FDIVersion version;
    ByteOrder order;
};

CodeplugBlockList SweepCodeplug() {
    return {{0x5452, ByteVector(30, 0x5A)}, {0x4241, ByteVector(1500, 0xA5)}, {0x4443, ByteVector(7, 0x01)}};
}

// Runs everything a host does with an image read from a radio.
void UseImage(const ByteVector& bytes, Format format) {
    std::unique_ptr<IFDI> fdi;
    try {
        fdi = FDIEntity::CreateFDI(bytes, format.version, format.order);
    } catch (const CCustomException&) {
        return;
    }
    ASSERT_NE(fdi, nullptr);
    try {
        const auto pack = CodeplugFDIFactory::CreateCodeplugFDIPack(fdi.get());
        (void)pack->GetCodeplugBlockDataSet();
    } catch (const CCustomException&) {
    }
    const auto full = fdi->ValidateFreeSpace();
    EXPECT_GE(full, -1);
    EXPECT_LT(full, static_cast<std::int64_t>(fdi->Blocks()));
    EXPECT_TRUE(fdi->FDIRawStream() == bytes) << "the image changed";
}

// The byte positions worth corrupting: both block headers, the unit header list
// of block 0 up to and with its first empty slot, and the map unit's data.
template <class T>
void Sweep(Format format) {
    const auto fdi = FDIEntity::CreateFDI(2, 65536, 32, format.order, format.version);
    CodeplugFDIFactory::CreateCodeplugFDIPack(fdi.get())->WriteCodeplug(SweepCodeplug(), 4000);
    const auto image = fdi->FDIRawStream();

    // The untouched image reads back whole, so that every change below starts
    // from a codeplug that can be read.
    FDICore<T> core(image, format.order);
    const auto blocks = SweepCodeplug();
    ASSERT_EQ(CodeplugFDIFactory::CreateCodeplugFDIPack(&core)->GetCodeplugBlockDataSet(),
              (CodeplugBlockList{blocks[0], blocks[2], blocks[1]}));
    std::vector<std::size_t> positions;
    for (std::size_t block = 0; block < 2; ++block)
        for (std::size_t i = 0; i < 16; ++i) positions.push_back((block + 1) * 65536 - 16 + i);
    constexpr std::size_t kHeader = FDICore<T>::kUnitHeaderSize;
    std::size_t slots = 0;
    while (!core.Flash().UnitHeaderAt(static_cast<std::int64_t>(slots * kHeader))->IsEmpty(format.order)) ++slots;
    ASSERT_GT(slots, 1u);
    for (std::size_t i = 0; i < (slots + 1) * kHeader; ++i) positions.push_back(i);
    const int map = core.CalculateLocation(0);  // the map is the first unit of block 0
    const auto mapBytes = core.Flash().UnitHeaderAt(0)->GetSize(format.order) * 32;
    for (std::size_t i = 0; i < mapBytes; ++i) positions.push_back(static_cast<std::size_t>(map) + i);

    ByteVector mutated = image;
    for (const auto pos : positions) {
        const std::uint8_t original = image[pos];
        std::vector<std::uint8_t> variants = {0x00, 0xFF};
        for (int bit = 0; bit < 8; ++bit) variants.push_back(static_cast<std::uint8_t>(original ^ (1u << bit)));
        for (const auto value : variants) {
            if (value == original) continue;
            mutated[pos] = value;
            SCOPED_TRACE("byte " + std::to_string(pos) + " = " + std::to_string(value));
            UseImage(mutated, format);
            if (::testing::Test::HasFatalFailure()) return;
        }
        mutated[pos] = original;
    }
}

}  // namespace

TEST(CorruptionSweep, Version2LittleEndian) { Sweep<FDI_TYPE_V2>({FDIVersion::V2x, ByteOrder::LittleEndian}); }
TEST(CorruptionSweep, Version2BigEndian) { Sweep<FDI_TYPE_V2>({FDIVersion::V2x, ByteOrder::BigEndian}); }
TEST(CorruptionSweep, Version5LittleEndian) { Sweep<FDI_TYPE_V5>({FDIVersion::V5x, ByteOrder::LittleEndian}); }
TEST(CorruptionSweep, Version5BigEndian) { Sweep<FDI_TYPE_V5>({FDIVersion::V5x, ByteOrder::BigEndian}); }
