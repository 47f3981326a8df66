// The codeplug records that go with each image format version.
#pragma once

#include "core/fdi_core.h"
#include "format/cp_traits.h"

namespace fdipack_cli {

template <class T>
struct CodeplugFormatOf;
template <>
struct CodeplugFormatOf<Kestrom::FDI_TYPE_V2> {
    using type = Kestrom::CP_FORMAT_TYPE_V2;
};
template <>
struct CodeplugFormatOf<Kestrom::FDI_TYPE_V5> {
    using type = Kestrom::CP_FORMAT_TYPE_V5;
};

template <class T>
using CodeplugFormat = typename CodeplugFormatOf<T>::type;

}  // namespace fdipack_cli
