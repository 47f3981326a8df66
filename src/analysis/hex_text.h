// The analysis writes positions and values as the engine's faults do.
#pragma once

#include "core/hex_text.h"

namespace Kestrom::Analysis {
using Kestrom::HexText;
}  // namespace Kestrom::Analysis
