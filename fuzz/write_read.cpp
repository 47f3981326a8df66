// Fuzz harness: a geometry, a format and a codeplug drawn from the input are
// written into a blank image, then written again into the written image. After
// each write either the codeplug reads back as expected (single-unit blocks
// first, adjacent blocks of one id joined) or the write raised a
// CCustomException and left the image byte for byte as it was.
#include <FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>

#include <fdipack/fdipack.h>

#include "harness_format.h"

using namespace Kestrom;
using Korvane::Common::Communication::Brakwell::CCustomException;

namespace {

// The list a written codeplug reads back as.
CodeplugBlockList Expected(const CodeplugBlockList& blocks, std::size_t fixedHeader) {
    CodeplugBlockList arranged;
    for (int multi = 0; multi < 2; ++multi)
        for (const auto& block : blocks)
            if ((block.second.size() + fixedHeader > 1024) == (multi == 1)) arranged.push_back(block);
    CodeplugBlockList joined;
    for (const auto& block : arranged) {
        if (!joined.empty() && joined.back().first == block.first)
            joined.back().second.insert(joined.back().second.end(), block.second.begin(), block.second.end());
        else
            joined.push_back(block);
    }
    return joined;
}

void WriteAndCheck(IFDI& fdi, const CodeplugBlockList& blocks, std::uint64_t codeplugSize,
                   std::size_t fixedHeader) {
    const auto before = fdi.FDIRawStream();
    const auto pack = CodeplugFDIFactory::CreateCodeplugFDIPack(&fdi);
    try {
        pack->WriteCodeplug(blocks, codeplugSize);
    } catch (const CCustomException&) {
        if (fdi.FDIRawStream() != before) std::abort();  // a failed write changed the image
        return;
    }
    if (pack->GetCodeplugBlockDataSet() != Expected(blocks, fixedHeader)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const auto format = fdipack_fuzz::FormatOf(input.ConsumeIntegral<std::uint8_t>());
    const std::uint64_t blockSize = input.ConsumeBool() ? 131072 : 65536;
    const std::uint64_t blocks = input.ConsumeIntegralInRange<std::uint64_t>(1, 6);
    const std::uint64_t granularity = input.ConsumeBool() ? 128 : 32;
    const auto codeplugSize = input.ConsumeIntegralInRange<std::uint64_t>(0, 8 * blockSize);
    const std::size_t fixedHeader = format.version == FDIVersion::V2x ? 8 : 12;

    CodeplugBlockList codeplug;
    const auto count = input.ConsumeIntegralInRange<int>(0, 12);
    for (int i = 0; i < count && input.remaining_bytes() > 0; ++i) {
        const auto id = input.ConsumeBool() ? std::uint16_t{0x5452} : input.ConsumeIntegral<std::uint16_t>();
        const auto length = input.ConsumeIntegralInRange<std::size_t>(0, 6000);
        auto bytes = input.ConsumeBytes<std::uint8_t>(input.ConsumeBool() ? length : length % 64);
        codeplug.emplace_back(id, std::move(bytes));
    }

    const auto fdi = FDIEntity::CreateFDI(blocks, blockSize, granularity, format.byteOrder, format.version);
    WriteAndCheck(*fdi, codeplug, codeplugSize, fixedHeader);
    WriteAndCheck(*fdi, codeplug, codeplugSize, fixedHeader);
    return 0;
}
