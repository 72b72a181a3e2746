/*
 * Fills the buffer with one call to the system-preferred generator; a non-negative status means
 * success.
 */
#include <windows.h>
#include <bcrypt.h>

#include "base/random_bytes.h"

bool FillRandomBytes(void* bytes, size_t count) {
    return BCryptGenRandom(nullptr, static_cast<PUCHAR>(bytes), static_cast<ULONG>(count),
                           BCRYPT_USE_SYSTEM_PREFERRED_RNG) >= 0;
}
