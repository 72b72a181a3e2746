/*
 * Fills the buffer from getrandom, looping because one call may deliver fewer bytes than asked.
 */
#include <sys/random.h>

#include <cerrno>

#include "base/random_bytes.h"

bool FillRandomBytes(void* bytes, size_t count) {
    auto* at = static_cast<unsigned char*>(bytes);
    while (count > 0) {
        const ssize_t got = ::getrandom(at, count, 0);
        // Interrupted by a signal before any byte came: ask again.
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        at += got;
        count -= static_cast<size_t>(got);
    }
    return true;
}
