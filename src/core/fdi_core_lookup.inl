// FDICore<T>: element look-up and validation.
#include "core/fdi_core.h"
