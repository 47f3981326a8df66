// Fuzz harness: any bytes as an image. The first byte picks the format (bits 0
// and 1) and how the rest gives the image: as it is, or (bit 2) as the ends of
// 1 to 4 pieces of 64 KiB (image_ends.h; bits 3 and 4 hold the count less 1).
// Test the image's last block header, open it, read its codeplug out, query
// every property. Each outcome must be a result or a CCustomException;
// anything else escapes and aborts the run. An image that opens has the
// geometry of an opened image, and reading it out never changes it.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <vector>

#include <fdipack/fdipack.h>

#include "analysis/visit_core.h"
#include "harness_format.h"
#include "image_ends.h"

using Korvane::Common::Communication::Brakwell::CCustomException;

namespace {

// The bytes the engine holds, without the copy FDIRawStream makes.
std::span<const std::uint8_t> HeldBytes(Kestrom::IFDI& fdi) {
    return Kestrom::Analysis::VisitCore(
        fdi, [](const auto& core) { return std::span<const std::uint8_t>(core.Flash().Bytes()); });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const auto format = fdipack_fuzz::FormatOf(data[0]);
    std::span<const std::uint8_t> image(data + 1, size - 1);
    if ((data[0] & 4) != 0) {
        static std::vector<std::uint8_t> expanded;  // reused, so that a run allocates no image
        fdipack_fuzz::ExpandImageEnds(image, 1 + ((data[0] >> 3) & 3), expanded);
        image = expanded;
    }
    try {
        (void)Kestrom::FDIEntity::IsFDIDataBlock(image, format.version, format.byteOrder);
        if (image.size() < 16) std::abort();  // too short for a block header
    } catch (const CCustomException&) {
        if (image.size() >= 16) std::abort();
    }

    std::unique_ptr<Kestrom::IFDI> fdi;
    try {
        fdi = Kestrom::FDIEntity::CreateFDI(image, format.version, format.byteOrder);
    } catch (const CCustomException&) {
        return 0;
    }
    if (!fdi) std::abort();  // both versions are supported
    const auto blockSize = fdi->BlockSize();
    if (blockSize != 65536 && blockSize != 131072) std::abort();
    if (fdi->Blocks() * blockSize != image.size() || fdi->MaxBlocks() != fdi->Blocks()) std::abort();
    if (fdi->UnitGranularity() != 32 && fdi->UnitGranularity() != 128) std::abort();
    if (fdi->Version() != format.version || fdi->FDIByteOrder() != format.byteOrder) std::abort();
    const auto held = HeldBytes(*fdi);
    if (!std::equal(held.begin(), held.end(), image.begin(), image.end())) std::abort();  // opened as given
    try {
        const auto pack = Kestrom::CodeplugFDIFactory::CreateCodeplugFDIPack(fdi.get());
        if (!pack) std::abort();
        const auto blocks = pack->GetCodeplugBlockDataSet();
        (void)blocks;
    } catch (const CCustomException&) {
    }
    // Reading out never changes the image, and FDIRawStream returns it whole.
    const auto raw = fdi->FDIRawStream();
    if (!std::equal(raw.begin(), raw.end(), image.begin(), image.end())) std::abort();
    const auto full = fdi->ValidateFreeSpace();
    if (full < -1 || full >= static_cast<std::int64_t>(fdi->Blocks())) std::abort();
    return 0;
}
