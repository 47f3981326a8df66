/*
 * Computes the digest with one call to OpenSSL's EVP_Digest, and throws if that fails or the
 * length is not 32 bytes.
 */
#include <algorithm>
#include <stdexcept>

#include <openssl/evp.h>

#include "util/sha256.h"

namespace fdipack_cli {

Sha256Digest Sha256(std::span<const std::uint8_t> bytes) {
    // Has room for the longest digest EVP can write.
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1 ||
        length != Sha256Digest{}.size())
        throw std::runtime_error("SHA-256 is not available");
    Sha256Digest result{};
    std::copy_n(digest.begin(), result.size(), result.begin());
    return result;
}

}  // namespace fdipack_cli
