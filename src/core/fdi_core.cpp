// The two instantiations of the image engine. Each concern of the engine is
// defined in its own .inl file; all are instantiated here, once.
#include "core/fdi_core.h"

#include "core/fdi_core_copy.inl"
#include "core/fdi_core_directory.inl"
#include "core/fdi_core_geometry.inl"
#include "core/fdi_core_index.inl"
#include "core/fdi_core_lifecycle.inl"
#include "core/fdi_core_lookup.inl"
#include "core/fdi_core_readback.inl"
#include "core/fdi_core_write.inl"

namespace Kestrom {

template class FDICore<FDI_TYPE_V2>;
template class FDICore<FDI_TYPE_V5>;

}  // namespace Kestrom
