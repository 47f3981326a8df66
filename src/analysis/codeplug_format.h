// The codeplug records that go with each image format version.
#pragma once

#include "format/cp_traits.h"
#include "format/fdi_traits.h"

namespace Kestrom::Analysis {

template <class T>
struct CodeplugFormatOf;
template <>
struct CodeplugFormatOf<FDI_TYPE_V2> {
    using type = CP_FORMAT_TYPE_V2;
};
template <>
struct CodeplugFormatOf<FDI_TYPE_V5> {
    using type = CP_FORMAT_TYPE_V5;
};

template <class T>
using CodeplugFormat = typename CodeplugFormatOf<T>::type;

}  // namespace Kestrom::Analysis
