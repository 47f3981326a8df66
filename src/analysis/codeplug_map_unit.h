// The codeplug map unit of an image, read the way the library's read-out reads it.
#pragma once

#include <optional>

#include "analysis/codeplug_format.h"
#include "codeplug/codeplug_fdi_pack.h"

namespace Kestrom::Analysis {

// Nothing when the image holds no map the look-up finds.
template <class T>
std::optional<ByteVector> CodeplugMapUnit(FDICore<T>& core) {
    return CodeplugFDIPack<CodeplugFormat<T>>(core).GetCodeplugMapUnit();
}

}  // namespace Kestrom::Analysis
