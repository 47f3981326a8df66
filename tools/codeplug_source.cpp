#include "codeplug_source.h"

#include <stdexcept>

#include "cli_errors.h"
#include "file_io.h"
#include "manifest.h"
#include "opened_image.h"

namespace fdipack_cli {

using Korvane::Common::Communication::Brakwell::CCustomException;

std::uint64_t CodeplugBytes(const Kestrom::CodeplugBlockList& blocks) {
    std::uint64_t total = 0;
    for (const auto& block : blocks) total += block.second.size();
    return total;
}

Kestrom::CodeplugBlockList ReadCodeplug(Kestrom::IFDI& fdi) {
    auto pack = Kestrom::CodeplugFDIFactory::CreateCodeplugFDIPack(&fdi);
    if (!pack) throw std::logic_error("the library made no codeplug packer for the image");
    return pack->GetCodeplugBlockDataSet();
}

CodeplugSource LoadCodeplugSource(const std::filesystem::path& path, std::optional<ImageFormat> format,
                                  const Console& console) {
    CodeplugSource source;
    source.label = path.string();
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) {
        source.isFolder = true;
        source.blocks = ReadCodeplugFolder(path, console).blocks;
        return source;
    }
    const auto bytes = ReadFileBytes(path);
    const auto image = OpenImage(bytes, format, source.label);
    try {
        source.blocks = ReadCodeplug(image.Fdi());
    } catch (const CCustomException& e) {
        throw ImageError(e.ErrorId(), source.label + ": the codeplug cannot be read: " + e.Message());
    }
    return source;
}

}  // namespace fdipack_cli
