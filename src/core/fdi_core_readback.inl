// FDICore<T>: element read-back.
#include "core/fdi_core.h"
