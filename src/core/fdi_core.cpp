// The two instantiations of the image engine. Each concern of the engine is
// defined in its own .inl file; all are instantiated here, once.
#include "core/fdi_core.h"

#include "core/fdi_core_free_space_stub.inl"
#include "core/fdi_core_geometry.inl"
#include "core/fdi_core_lifecycle.inl"

namespace Kestrom {

template class FDICore<FDI_TYPE_V2>;
template class FDICore<FDI_TYPE_V5>;

}  // namespace Kestrom
