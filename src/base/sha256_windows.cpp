/*
 * Computes the digest through CNG: open the provider, create a hash object on it, feed it the
 * bytes in chunks, then finish into the digest. A failure at any step returns false.
 */
#include <windows.h>
#include <bcrypt.h>

#include <algorithm>
#include <limits>

#include "base/sha256.h"

namespace {

// Owners of the provider and the hash object, so every road out closes them.
struct Provider {
    BCRYPT_ALG_HANDLE handle = nullptr;
    ~Provider() {
        if (handle) BCryptCloseAlgorithmProvider(handle, 0);
    }
};
struct Hash {
    BCRYPT_HASH_HANDLE handle = nullptr;
    ~Hash() {
        if (handle) BCryptDestroyHash(handle);
    }
};

// Errors and warnings are negative NTSTATUS values; success and informational ones are not.
bool Succeeded(NTSTATUS status) { return status >= 0; }

}  // namespace

bool Sha256Of(std::span<const uint8_t> bytes, Sha256Digest& digest) {
    Provider provider;
    if (!Succeeded(BCryptOpenAlgorithmProvider(&provider.handle, BCRYPT_SHA256_ALGORITHM, nullptr, 0))) return false;
    // Declared after provider and therefore destroyed before it, so the hash object is gone when
    // its provider closes.
    Hash hash;
    if (!Succeeded(BCryptCreateHash(provider.handle, &hash.handle, nullptr, 0, nullptr, 0, 0))) return false;
    // The call takes at most 4 GB at a time.
    constexpr size_t kChunk = std::numeric_limits<ULONG>::max();
    // Empty input skips the loop, and finishing straight away gives the digest of no bytes.
    for (size_t at = 0; at < bytes.size();) {
        const size_t count = std::min(kChunk, bytes.size() - at);
        if (!Succeeded(BCryptHashData(hash.handle, const_cast<PUCHAR>(bytes.data() + at), static_cast<ULONG>(count), 0)))
            return false;
        at += count;
    }
    return Succeeded(BCryptFinishHash(hash.handle, digest.data(), static_cast<ULONG>(digest.size()), 0));
}
