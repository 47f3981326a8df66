// FDICore<T>: element writing and free space.
#include "core/fdi_core.h"

namespace Kestrom {

template <class T>
std::int32_t FDICore<T>::ValidateFreeSpace() {
    RequireLive();
    return -1;
}

}  // namespace Kestrom
