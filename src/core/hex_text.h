// Positions and field values in hexadecimal, the way every explanation of an
// image writes them.
#pragma once

#include <concepts>
#include <cstdio>
#include <string>

namespace Kestrom {

// "0x0000FF50": `value` in hex, `digits` wide; a negative value shows its
// two's complement.
template <std::integral I>
std::string HexText(I value, int digits = 8) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%0*llX", digits, static_cast<unsigned long long>(value));
    return text;
}

}  // namespace Kestrom
