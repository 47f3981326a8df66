// FDICore<T>: working copies of an image, for writes that must be all or nothing.
#include "core/fdi_core.h"
