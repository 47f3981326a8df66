// Fuzz harness: the element index against the walk it replaces. The input
// picks an image: a hand-laid one from an elements plan (element_plan.h), laid
// out in both versions and both byte orders, or a codeplug from a write_read
// plan (codeplug_plan.h) written into a blank image by the library; then up to
// 16 byte changes aimed at block headers, header slots, the map's data or
// anywhere. On the image as created, and opened as a host opens it when it
// validates:
// - the chain of the index is the chain of FindFirst/FindNext, for every type
//   in use, type 0 and any type;
// - every look-up through the index gives the walk's position, size and
//   reclaim count, and the same bytes;
// - the codeplug read-out gives what the walking read-out gives, blocks or
//   failure (codeplug images).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include <fdipack/fdipack.h>

#include "codeplug_plan.h"
#include "element_layout.h"
#include "element_plan.h"
#include "harness_format.h"
#include "support/index_vs_walk.h"

using namespace Kestrom;
using namespace fdipack_fuzz;

namespace {

enum class Source : std::uint8_t { Elements, Codeplug, kCount };
enum class Region : std::uint8_t { BlockHeader, HeaderSlot, MapData, Anywhere, kCount };
enum class Change : std::uint8_t { Zero, Erased, FlipBit, Raw, kCount };

struct Mutation {
    Region region = Region::HeaderSlot;
    std::uint8_t block = 0;
    std::uint16_t slot = 0;
    std::uint32_t offset = 0;
    Change change = Change::FlipBit;
    std::uint8_t value = 0;
};

template <class Io>
void Describe(Io& io, Mutation& m) {
    Choice(io, m.region);
    io.Range(m.block, std::uint8_t{0}, std::uint8_t{7});
    Small(io, m.slot, std::uint16_t{24});
    io.Range(m.offset, std::uint32_t{0}, std::uint32_t{0xFFFFFFFF});
    Choice(io, m.change);
    io.Range(m.value, std::uint8_t{0}, std::uint8_t{0xFF});
}

constexpr std::size_t kMaxMutations = 16;

template <class T>
void Apply(FDICore<T>& core, const Mutation& m) {
    const auto image = core.Image();
    const auto blockSize = static_cast<std::int64_t>(core.BlockSize());
    const auto blocks = static_cast<std::int64_t>(core.Blocks());
    const std::int64_t block = blocks > 0 ? m.block % blocks : 0;
    std::int64_t pos = -1;
    switch (m.region) {
        case Region::BlockHeader: pos = (block + 1) * blockSize - 16 + m.offset % 16; break;
        case Region::HeaderSlot:
            pos = block * blockSize + std::int64_t{m.slot} * FDICore<T>::kUnitHeaderSize + m.offset % FDICore<T>::kUnitHeaderSize;
            break;
        case Region::MapData: {
            const int data = core.CalculateLocation(0);
            if (data >= 0) pos = data + m.offset % 128;
            break;
        }
        default: pos = static_cast<std::int64_t>(m.offset % image.size()); break;
    }
    if (pos < 0 || pos >= static_cast<std::int64_t>(image.size())) return;
    auto& byte = image[static_cast<std::size_t>(pos)];
    switch (m.change) {
        case Change::Zero: byte = 0x00; break;
        case Change::Erased: byte = 0xFF; break;
        case Change::FlipBit: byte = static_cast<std::uint8_t>(byte ^ (1u << (m.value % 8))); break;
        default: byte = m.value; break;
    }
}

template <class T>
void Check(FDICore<T>& core, bool readOut) {
    using CP = std::conditional_t<T::kVersion == FDIVersion::V2x, CP_FORMAT_TYPE_V2, CP_FORMAT_TYPE_V5>;
    auto mismatch = fdipack_test::IndexVsWalkMismatch(core);
    if (!mismatch && readOut) mismatch = fdipack_test::ReadOutMismatch<CP>(core);
    if (!mismatch) return;
    std::fprintf(stderr, "index and walk differ: %s\n", mismatch->c_str());
    std::abort();
}

// The image as created, then as a host opens the same bytes, when they validate.
template <class T>
void CheckCreatedAndOpened(FDICore<T>& core, const std::vector<Mutation>& mutations, bool readOut) {
    for (const auto& m : mutations) Apply(core, m);
    Check(core, readOut);
    std::unique_ptr<FDICore<T>> opened;
    try {
        opened = std::make_unique<FDICore<T>>(core.Image(), core.FDIByteOrder());
    } catch (const FDIException&) {
        return;
    }
    Check(*opened, readOut);
}

template <class T>
void RunElements(const ImagePlan& plan, const std::vector<Mutation>& mutations) {
    for (const auto order : {ByteOrder::LittleEndian, ByteOrder::BigEndian}) {
        FDICore<T> core(plan.blocks.size(), plan.BlockSize(), plan.Granularity(), order);
        ElementLayout<T>(plan, order).Write(core.Image());
        CheckCreatedAndOpened(core, mutations, true);
    }
}

template <class T>
void RunCodeplug(const CodeplugPlan& plan, ByteOrder order, const std::vector<Mutation>& mutations) {
    FDICore<T> core(plan.blocks, plan.BlockSize(), plan.Granularity(), order);
    using CP = std::conditional_t<T::kVersion == FDIVersion::V2x, CP_FORMAT_TYPE_V2, CP_FORMAT_TYPE_V5>;
    try {
        CodeplugFDIPack<CP>(core).WriteCodeplug(plan.Blocks(), plan.codeplugSize);
    } catch (const Korvane::Common::Communication::Brakwell::CCustomException&) {
        // Nothing written: the blank image is compared all the same.
    }
    CheckCreatedAndOpened(core, mutations, true);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    FdpReader reader(input);
    Source source = Source::Elements;
    Choice(reader, source);
    ImagePlan elements;
    CodeplugPlan codeplug;
    if (source == Source::Elements)
        Describe(reader, elements);
    else
        Describe(reader, codeplug);
    std::vector<Mutation> mutations;
    List(reader, mutations, kMaxMutations, [](FdpReader& io, Mutation& m) { Describe(io, m); });

    if (source == Source::Elements) {
        RunElements<FDI_TYPE_V2>(elements, mutations);
        RunElements<FDI_TYPE_V5>(elements, mutations);
    } else {
        const auto format = FormatOf(codeplug.format);
        if (format.version == FDIVersion::V2x)
            RunCodeplug<FDI_TYPE_V2>(codeplug, format.byteOrder, mutations);
        else
            RunCodeplug<FDI_TYPE_V5>(codeplug, format.byteOrder, mutations);
    }
    return 0;
}
