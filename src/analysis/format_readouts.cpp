/*
 * Reads the codeplug through the library's packer, and repeats that in the other formats to see
 * which of them would read one out of the same bytes. A format that is refused or yields zero
 * blocks leaves no entry, so an empty result is normal. The image overload only fetches the bytes
 * and hands them on.
 */
#include "analysis/format_readouts.h"

#include <stdexcept>

#include <fdipack/codeplug.h>
#include <fdipack/custom_exception.h>

#include "analysis/format_detection.h"
#include "analysis/visit_core.h"

namespace Kestrom::Analysis {

CodeplugBlockList ReadCodeplug(IFDI& image) {
    auto pack = CodeplugFDIFactory::CreateCodeplugFDIPack(&image);
    if (!pack) throw std::logic_error("the library made no codeplug packer for the image");
    return pack->GetCodeplugBlockDataSet();
}

std::vector<FormatReadout> OtherFormatsWithACodeplug(std::span<const std::uint8_t> bytes, ImageFormat opened) {
    std::vector<FormatReadout> found;
    for (const auto format : kAllFormats) {
        if (format == opened) continue;
        // A refusal ends only this format's turn; the logic_error of ReadCodeplug is not caught
        // and ends the search.
        try {
            auto fdi = OpenInFormat(bytes, format);
            const auto blocks = ReadCodeplug(*fdi).size();
            if (blocks > 0) found.push_back({format, blocks});
        } catch (const Korvane::Common::Communication::Brakwell::CCustomException&) {
            // neither opens nor reads out in this format
        }
    }
    return found;
}

std::vector<FormatReadout> OtherFormatsWithACodeplug(IFDI& image, ImageFormat opened) {
    const std::span<const std::uint8_t> bytes = VisitCore(image, [](const auto& core) { return core.Flash().Bytes(); });
    return OtherFormatsWithACodeplug(bytes, opened);
}

}  // namespace Kestrom::Analysis
