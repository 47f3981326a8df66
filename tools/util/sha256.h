// SHA-256 of a byte range, as 64 lower-case hexadecimal digits.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace fdipack_cli {

std::string Sha256Hex(std::span<const std::uint8_t> bytes);

}  // namespace fdipack_cli
