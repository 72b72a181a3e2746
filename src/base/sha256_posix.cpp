#include <openssl/evp.h>

#include "base/sha256.h"

bool Sha256Of(std::span<const uint8_t> bytes, Sha256Digest& digest) {
    unsigned int length = 0;
    // An empty span may have no data pointer; the library is given a valid one.
    static constexpr uint8_t kNothing = 0;
    const void* data = bytes.empty() ? &kNothing : bytes.data();
    return EVP_Digest(data, bytes.size(), digest.data(), &length, EVP_sha256(), nullptr) == 1 &&
           length == digest.size();
}
