// A codeplug and the elements beside it, taken from an image through the
// library's read-out or from an unpacked folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <fdipack/fdipack.h>

#include "analysis/image_format.h"
#include "other_elements.h"
#include "util/console.h"

namespace fdipack_cli {

// The bytes of all blocks together: pack's codeplug size when none is given.
std::uint64_t CodeplugBytes(const Kestrom::CodeplugBlockList& blocks);

struct CodeplugSource {
    std::string label;  // what the user named
    bool isFolder = false;
    Kestrom::CodeplugBlockList blocks;
    std::vector<OtherElement> elements;  // in order of type and id
    // The image's format version, or the one a folder's manifest gives.
    std::optional<Kestrom::FDIVersion> version;
};

// The blocks in the order an image stores them: an image's as they are read;
// a folder's as pack would store them in the version of `other` when that is
// an image, else in its manifest's (as listed when it names none).
Kestrom::CodeplugBlockList StoredOrder(const CodeplugSource& source, const CodeplugSource& other);

// A folder is read through its manifest; anything else is opened as an image
// (in `format` when given) and its codeplug read out, refused with exit code 4
// when it is empty or, unless `ignoreDamage`, damaged or beside an element
// that cannot be read.
CodeplugSource LoadCodeplugSource(const std::filesystem::path& path, std::optional<Kestrom::Analysis::ImageFormat> format,
                                  bool ignoreDamage, const Console& console);

}  // namespace fdipack_cli
