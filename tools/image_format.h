// The four image formats the tool names on its command line: v2le, v2be, v5le, v5be.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include <fdipack/fdi.h>

namespace fdipack_cli {

struct ImageFormat {
    Kestrom::FDIVersion version = Kestrom::FDIVersion::V2x;
    Kestrom::ByteOrder byteOrder = Kestrom::ByteOrder::LittleEndian;

    friend bool operator==(const ImageFormat&, const ImageFormat&) = default;
};

inline constexpr std::array<ImageFormat, 4> kAllFormats{{
    {Kestrom::FDIVersion::V2x, Kestrom::ByteOrder::LittleEndian},
    {Kestrom::FDIVersion::V2x, Kestrom::ByteOrder::BigEndian},
    {Kestrom::FDIVersion::V5x, Kestrom::ByteOrder::LittleEndian},
    {Kestrom::FDIVersion::V5x, Kestrom::ByteOrder::BigEndian},
}};

std::string FormatName(ImageFormat format);
std::optional<ImageFormat> ParseFormatName(std::string_view name);

// "version 5, little-endian"
std::string FormatDescription(ImageFormat format);

}  // namespace fdipack_cli
