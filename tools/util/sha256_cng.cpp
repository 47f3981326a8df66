#include <algorithm>
#include <stdexcept>

#include <windows.h>
#include <bcrypt.h>

#include "util/sha256.h"

namespace fdipack_cli {

namespace {

// The provider, opened once and kept for the life of the process.
BCRYPT_ALG_HANDLE Sha256Provider() {
    static const BCRYPT_ALG_HANDLE provider = [] {
        BCRYPT_ALG_HANDLE opened = nullptr;
        if (!BCRYPT_SUCCESS(::BCryptOpenAlgorithmProvider(&opened, BCRYPT_SHA256_ALGORITHM, nullptr, 0))) return BCRYPT_ALG_HANDLE{};
        return opened;
    }();
    if (provider == nullptr) throw std::runtime_error("SHA-256 is not available");
    return provider;
}

// Closes the hash object whatever happens to the hashing.
struct HashObject {
    BCRYPT_HASH_HANDLE handle = nullptr;
    ~HashObject() {
        if (handle != nullptr) ::BCryptDestroyHash(handle);
    }
};

}  // namespace

Sha256Digest Sha256(std::span<const std::uint8_t> bytes) {
    HashObject hash;
    if (!BCRYPT_SUCCESS(::BCryptCreateHash(Sha256Provider(), &hash.handle, nullptr, 0, nullptr, 0, 0)))
        throw std::runtime_error("SHA-256 is not available");
    // BCryptHashData takes at most 4 GiB - 1 at a time.
    constexpr std::size_t kChunk = 1u << 30;
    for (std::size_t at = 0; at < bytes.size(); at += kChunk) {
        const std::size_t n = std::min(kChunk, bytes.size() - at);
        if (!BCRYPT_SUCCESS(::BCryptHashData(hash.handle, const_cast<PUCHAR>(bytes.data() + at), static_cast<ULONG>(n), 0)))
            throw std::runtime_error("SHA-256 failed");
    }
    Sha256Digest digest{};
    if (!BCRYPT_SUCCESS(::BCryptFinishHash(hash.handle, digest.data(), static_cast<ULONG>(digest.size()), 0)))
        throw std::runtime_error("SHA-256 failed");
    return digest;
}

}  // namespace fdipack_cli
