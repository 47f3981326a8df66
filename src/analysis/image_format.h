// The four image formats, by the short names the tool and the reports use:
// v2le, v2be, v5le, v5be.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include <fdipack/detection.h>
#include <fdipack/fdi.h>

namespace Kestrom::Analysis {

using Kestrom::ImageFormat;

inline constexpr std::array<ImageFormat, 4> kAllFormats{{
    {FDIVersion::V2x, ByteOrder::LittleEndian},
    {FDIVersion::V2x, ByteOrder::BigEndian},
    {FDIVersion::V5x, ByteOrder::LittleEndian},
    {FDIVersion::V5x, ByteOrder::BigEndian},
}};

std::string FormatName(ImageFormat format);
std::optional<ImageFormat> ParseFormatName(std::string_view name);

// "version 5, little-endian"
std::string FormatDescription(ImageFormat format);

}  // namespace Kestrom::Analysis
