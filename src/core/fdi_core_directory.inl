// FDICore<T>: the unit directory walk.
#include "core/fdi_core.h"
