// Fuzz harness: elements of every form and type, drawn from the input, written
// beside a small codeplug into a blank image. Each write either succeeds or
// raises a CCustomException and leaves the image byte for byte as it was. The
// directory then lists every element written, each reading back as written,
// and the image rebuilt from what the directory says (the codeplug, then every
// other element as an unpack keeps it) lists the same elements with the same
// forms, layouts and bytes.
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>

#include <FuzzedDataProvider.h>

#include <fdipack/fdipack.h>

#include "harness_format.h"
#include "support/element_listing.h"

using namespace Kestrom;
using Korvane::Common::Communication::Brakwell::CCustomException;
using fdipack_test::ListingOf;
using fdipack_test::RewriteOf;

namespace {

void Require(bool holds) {
    if (!holds) std::abort();
}

ByteVector Draw(FuzzedDataProvider& input, std::size_t size) {
    auto bytes = input.ConsumeBytes<std::uint8_t>(size);
    bytes.resize(size, 0xA5);
    return bytes;
}

ElementToWrite DrawElement(FuzzedDataProvider& input, std::uint64_t granule) {
    ElementToWrite element;
    element.type = input.ConsumeIntegralInRange<std::uint32_t>(0, 15);
    element.id = input.ConsumeIntegralInRange<std::uint32_t>(element.type == 0 ? 100 : 0, 65535);
    element.form = static_cast<ElementForm>(input.ConsumeIntegralInRange<int>(0, 2));
    if (element.form == ElementForm::Fragmented) {
        const auto fragments = input.ConsumeIntegralInRange<std::size_t>(0, 12);
        for (std::size_t k = 0; k < fragments; ++k)
            element.fragments.push_back(Draw(input, input.ConsumeIntegralInRange<std::size_t>(0, 4 * granule)));
    } else {
        // A record is drawn as bytes too: the writer refuses one the look-up would not take.
        element.bytes = Draw(input, input.ConsumeIntegralInRange<std::size_t>(0, 3 * granule));
    }
    return element;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const auto format = fdipack_fuzz::FormatOf(input.ConsumeIntegral<std::uint8_t>());
    const bool large = input.ConsumeBool();
    const std::uint64_t blockSize = large ? 131072 : 65536;
    const std::uint64_t granule = large ? 128 : 32;
    const auto blocks = input.ConsumeIntegralInRange<std::uint64_t>(2, 5);

    const CodeplugBlockList codeplug{{0x5452, Draw(input, input.ConsumeIntegralInRange<std::size_t>(1, 600))},
                                     {0x4241, Draw(input, input.ConsumeIntegralInRange<std::size_t>(0, 3000))}};
    auto image = FDIEntity::CreateFDI(blocks, blockSize, granule, format.byteOrder, format.version);
    CodeplugFDIFactory::CreateCodeplugFDIPack(image.get())->WriteCodeplug(codeplug, 0);

    std::set<std::pair<std::uint32_t, std::uint32_t>> written;
    const auto count = input.ConsumeIntegralInRange<int>(0, 10);
    for (int k = 0; k < count && input.remaining_bytes() > 0; ++k) {
        const auto element = DrawElement(input, granule);
        const auto before = image->FDIRawStream();
        try {
            WriteElement(*image, element);
            written.emplace(element.type, element.id);
        } catch (const CCustomException&) {
            Require(image->FDIRawStream() == before);
        }
    }

    const auto refused = [](const ElementEntry&) { Require(false); };
    const auto original = ListingOf(*image, refused);
    std::size_t others = 0;
    for (const auto& listed : original) others += written.contains({listed.type, listed.id}) ? 1 : 0;
    Require(others == written.size());

    auto rebuilt = FDIEntity::CreateFDI(blocks, blockSize, granule, format.byteOrder, format.version);
    CodeplugFDIFactory::CreateCodeplugFDIPack(rebuilt.get())->WriteCodeplug(codeplug, 0);
    for (const auto& entry : ListElements(*image))
        if (written.contains({entry.type, entry.id})) WriteElement(*rebuilt, RewriteOf(*image, entry));
    Require(ListingOf(*rebuilt, refused) == original);
    return 0;
}
