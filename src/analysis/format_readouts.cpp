#include "analysis/format_readouts.h"

#include <fdipack/codeplug.h>
#include <fdipack/custom_exception.h>

#include "analysis/format_detection.h"
#include "analysis/visit_core.h"

namespace Kestrom::Analysis {

std::vector<FormatReadout> OtherFormatsWithACodeplug(std::span<const std::uint8_t> bytes, ImageFormat opened) {
    std::vector<FormatReadout> found;
    for (const auto format : kAllFormats) {
        if (format == opened) continue;
        try {
            auto fdi = OpenInFormat(bytes, format);
            const auto pack = CodeplugFDIFactory::CreateCodeplugFDIPack(fdi.get());
            if (!pack) continue;
            const auto blocks = pack->GetCodeplugBlockDataSet().size();
            if (blocks > 0) found.push_back({format, blocks});
        } catch (const Korvane::Common::Communication::Brakwell::CCustomException&) {
            // neither opens nor reads out in this format
        }
    }
    return found;
}

std::vector<FormatReadout> OtherFormatsWithACodeplug(IFDI& image, ImageFormat opened) {
    const std::span<const std::uint8_t> bytes = VisitCore(image, [](const auto& core) { return core.Image(); });
    return OtherFormatsWithACodeplug(bytes, opened);
}

}  // namespace Kestrom::Analysis
