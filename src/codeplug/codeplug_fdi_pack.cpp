// The two instantiations of the codeplug packer. The read-out and the write-in
// are defined in their own .inl files; both are instantiated here, once.
#include "codeplug/codeplug_fdi_pack.h"

#include "codeplug/codeplug_readout.inl"
#include "codeplug/codeplug_writein.inl"

namespace Kestrom {

template class CodeplugFDIPack<CP_FORMAT_TYPE_V2>;
template class CodeplugFDIPack<CP_FORMAT_TYPE_V5>;

}  // namespace Kestrom
