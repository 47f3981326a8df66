// Fuzz harness: any bytes as an image. The first byte picks the format, the rest
// is the image: open it, read its codeplug out, query every property. Each
// outcome must be a result or a CCustomException; anything else escapes and
// aborts the run.
#include <cstdint>
#include <cstdlib>
#include <span>

#include <fdipack/fdipack.h>

#include "harness_format.h"

using Korvane::Common::Communication::Brakwell::CCustomException;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const auto format = fdipack_fuzz::FormatOf(data[0]);
    const std::span<const std::uint8_t> image(data + 1, size - 1);
    std::unique_ptr<Kestrom::IFDI> fdi;
    try {
        fdi = Kestrom::FDIEntity::CreateFDI(image, format.version, format.byteOrder);
    } catch (const CCustomException&) {
        return 0;
    }
    if (!fdi) std::abort();  // both versions are supported
    const auto before = fdi->FDIRawStream();
    try {
        const auto pack = Kestrom::CodeplugFDIFactory::CreateCodeplugFDIPack(fdi.get());
        if (!pack) std::abort();
        const auto blocks = pack->GetCodeplugBlockDataSet();
        (void)blocks;
    } catch (const CCustomException&) {
    }
    const auto raw = fdi->FDIRawStream();
    if (raw != before) std::abort();                // reading out never changes the image
    if (raw.size() != image.size()) std::abort();  // an opened image is returned whole
    (void)fdi->UnitGranularity();
    (void)fdi->Version();
    (void)fdi->MaxBlocks();
    (void)fdi->Blocks();
    (void)fdi->BlockSize();
    (void)fdi->FDIByteOrder();
    const auto full = fdi->ValidateFreeSpace();
    if (full < -1 || full >= static_cast<std::int64_t>(fdi->Blocks())) std::abort();
    return 0;
}
