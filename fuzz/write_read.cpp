// Fuzz harness: a geometry, a format and a codeplug drawn from the input
// (codeplug_plan.h) are written into a blank image, then written again into
// the written image; or written once into an image opened from bytes that the
// input changed (blank or holding the codeplug before), so that the write
// replaces bytes that are not erased. After each write either the codeplug
// reads back as expected (single-unit blocks first; a list with two blocks of
// one id stored side by side never writes) or the write raised a
// CCustomException and left the image byte for byte as it was.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <span>
#include <type_traits>

#include <fdipack/fdipack.h>

#include "analysis/visit_core.h"
#include "codeplug/codeplug_fdi_pack.h"
#include "codeplug_plan.h"
#include "core/fdi_core.h"
#include "harness_format.h"
#include "image_mutation.h"

using namespace Kestrom;
using Korvane::Common::Communication::Brakwell::CCustomException;

namespace {

// The list a written codeplug reads back as; nothing when two blocks of one id
// would be stored side by side, which the write refuses.
std::optional<CodeplugBlockList> Expected(const CodeplugBlockList& blocks, std::size_t fixedHeader) {
    CodeplugBlockList arranged;
    for (int multi = 0; multi < 2; ++multi)
        for (const auto& block : blocks)
            if ((block.second.size() + fixedHeader > 1024) == (multi == 1)) arranged.push_back(block);
    for (std::size_t i = 1; i < arranged.size(); ++i)
        if (arranged[i - 1].first == arranged[i].first) return std::nullopt;
    return arranged;
}

// The bytes the engine holds, which FDIRawStream copies (open_read checks that
// it does); comparing them spares each write two copies of the image.
std::span<const std::uint8_t> HeldBytes(IFDI& fdi) {
    return Kestrom::Analysis::VisitCore(
        fdi, [](const auto& core) { return std::span<const std::uint8_t>(core.Flash().Bytes()); });
}

// Whether the write went through.
bool WriteAndCheck(IFDI& fdi, const CodeplugBlockList& blocks, std::uint64_t codeplugSize,
                   std::size_t fixedHeader) {
    // One buffer for every run, so that a run allocates no copy of the image.
    static ByteVector before;
    const auto held = HeldBytes(fdi);
    before.assign(held.begin(), held.end());
    const auto pack = CodeplugFDIFactory::CreateCodeplugFDIPack(&fdi);
    if (!pack) std::abort();
    try {
        pack->WriteCodeplug(blocks, codeplugSize);
    } catch (const CCustomException&) {
        const auto after = HeldBytes(fdi);
        if (!std::ranges::equal(after, before)) std::abort();  // a failed write changed the image
        return false;
    }
    // A write that returns reads back as written; reading raises nothing then.
    const auto expected = Expected(blocks, fixedHeader);
    if (!expected || pack->GetCodeplugBlockDataSet() != *expected) std::abort();
    return true;
}

// The image is made (and the codeplug written first) by the engine, changed,
// and then opened through the library's entry point, as a host opens a file.
template <class T>
void WriteIntoOpened(const fdipack_fuzz::WriteInPlan& input, std::size_t fixedHeader) {
    using CP = std::conditional_t<T::kVersion == FDIVersion::V2x, CP_FORMAT_TYPE_V2, CP_FORMAT_TYPE_V5>;
    const auto& plan = input.codeplug;
    const auto format = fdipack_fuzz::FormatOf(plan.format);
    const auto blocks = plan.Blocks();
    FDICore<T> core(plan.blocks, plan.BlockSize(), plan.Granularity(), format.byteOrder);
    if (input.prewritten) {
        try {
            CodeplugFDIPack<CP>(core).WriteCodeplug(blocks, plan.codeplugSize);
        } catch (const CCustomException&) {
            // The image stays blank; the changes are made to it all the same.
        }
    }
    fdipack_fuzz::Apply(core, input.mutations);
    std::unique_ptr<IFDI> fdi;
    try {
        fdi = FDIEntity::CreateFDI(core.Flash().Bytes(), format.version, format.byteOrder);
    } catch (const CCustomException&) {
        return;
    }
    if (!fdi) std::abort();
    WriteAndCheck(*fdi, blocks, plan.codeplugSize, fixedHeader);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    fdipack_fuzz::FdpReader reader(input);
    fdipack_fuzz::WriteInPlan drawn;
    Describe(reader, drawn);
    const auto& plan = drawn.codeplug;

    const auto format = fdipack_fuzz::FormatOf(plan.format);
    const std::size_t fixedHeader = format.version == FDIVersion::V2x ? 8 : 12;
    if (drawn.intoOpened) {
        if (format.version == FDIVersion::V2x)
            WriteIntoOpened<FDI_TYPE_V2>(drawn, fixedHeader);
        else
            WriteIntoOpened<FDI_TYPE_V5>(drawn, fixedHeader);
        return 0;
    }
    const auto blocks = plan.Blocks();
    const auto blockSize = drawn.smallBlocks ? fdipack_fuzz::WriteInPlan::kSmallBlockSize : plan.BlockSize();
    const auto fdi = FDIEntity::CreateFDI(plan.blocks, blockSize, plan.Granularity(), format.byteOrder, format.version);
    if (!fdi) std::abort();
    const bool written = WriteAndCheck(*fdi, blocks, plan.codeplugSize, fixedHeader);
    // Into the written image the same ids clash with the elements already
    // there: the second write must raise and change nothing, unless the first
    // wrote nothing.
    if (WriteAndCheck(*fdi, blocks, plan.codeplugSize, fixedHeader) && written) std::abort();
    return 0;
}
