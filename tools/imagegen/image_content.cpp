/*
 * Fills image buffers with repeatable pseudo-random bytes and stamps version markers into them;
 * the marker goes in after the fill, which would otherwise overwrite it.
 */
#include "image_content.h"

#include "base/little_endian.h"

void FillContent(std::span<uint8_t> out, uint32_t seed) {
    // xorshift32; a zero state would stay zero.
    uint32_t state = seed * 2654435761u | 1u;
    for (uint8_t& byte : out) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        const uint8_t value = static_cast<uint8_t>(state >> 11);
        byte = value == 'K' ? uint8_t{'k'} : value;
    }
}

// Writes eight bytes, so at + 8 must not exceed out.size().
void WriteVersionMarker(std::span<uint8_t> out, size_t at, uint32_t version) {
    out[at] = 'K';
    out[at + 1] = 'V';
    out[at + 2] = 'E';
    out[at + 3] = 'R';
    WriteLe32(out, at + 4, version);
}
