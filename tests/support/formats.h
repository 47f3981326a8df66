// The four on-flash formats (version 2 or 5, either byte order) as types, for
// suites that must hold in every one of them.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include <fdipack/fdi.h>

#include "format/fdi_traits.h"

namespace fdipack_test {

template <class T, Kestrom::ByteOrder BO>
struct Format {
    using Traits = T;
    static constexpr Kestrom::ByteOrder kByteOrder = BO;
};

using AllFormats = ::testing::Types<Format<Kestrom::FDI_TYPE_V2, Kestrom::ByteOrder::LittleEndian>,
                                    Format<Kestrom::FDI_TYPE_V2, Kestrom::ByteOrder::BigEndian>,
                                    Format<Kestrom::FDI_TYPE_V5, Kestrom::ByteOrder::LittleEndian>,
                                    Format<Kestrom::FDI_TYPE_V5, Kestrom::ByteOrder::BigEndian>>;

struct FormatName {
    template <class F>
    static std::string GetName(int) {
        const std::string version = F::Traits::kVersion == Kestrom::FDIVersion::V2x ? "V2" : "V5";
        return version + (F::kByteOrder == Kestrom::ByteOrder::BigEndian ? "BigEndian" : "LittleEndian");
    }
};

}  // namespace fdipack_test
