// SHA-256 of a byte range, from the system's cryptography: OpenSSL's libcrypto
// on POSIX, CNG on Windows.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace fdipack_cli {

using Sha256Digest = std::array<std::uint8_t, 32>;

Sha256Digest Sha256(std::span<const std::uint8_t> bytes);
// As 64 lower-case hexadecimal digits.
std::string Sha256Hex(std::span<const std::uint8_t> bytes);

}  // namespace fdipack_cli
