/*
 * Builds a format's short name and its description from version and byte order. Parsing compares
 * the text with the names built here, so both directions agree; the match is exact, and "V2LE"
 * gives nothing.
 */
#include "analysis/image_format.h"

namespace Kestrom::Analysis {

std::string FormatName(ImageFormat format) {
    std::string name = format.version == FDIVersion::V2x ? "v2" : "v5";
    return name + (format.byteOrder == ByteOrder::LittleEndian ? "le" : "be");
}

std::optional<ImageFormat> ParseFormatName(std::string_view name) {
    for (const auto format : kAllFormats)
        if (FormatName(format) == name) return format;
    return std::nullopt;
}

std::string FormatDescription(ImageFormat format) {
    std::string text = format.version == FDIVersion::V2x ? "version 2" : "version 5";
    return text + (format.byteOrder == ByteOrder::LittleEndian ? ", little-endian" : ", big-endian");
}

}  // namespace Kestrom::Analysis
