/*
 * Checks that a bitstream is long enough and opens with filler, then collects its id word one bit
 * per header word.
 */
#include "firmware/bitstream_version.h"

#include "base/little_endian.h"

namespace {

constexpr size_t kLeadingFillerBytes = 128;
constexpr size_t kLastHeaderWordAt = 0x120;

// Bit `bit` of `count` consecutive words from `at`, least significant first.
uint32_t GatherBits(std::span<const uint8_t> bytes, size_t at, int count, int bit) {
    uint32_t value = 0;
    for (int k = 0; k < count; ++k) value |= ((ReadLe32(bytes, at + 4 * k) >> bit) & 1u) << k;
    return value;
}

}  // namespace

ImageIdWord ExtractBitstreamVersion(std::span<const uint8_t> bytes) {
    if (bytes.size() < kLastHeaderWordAt + 4) return 0;
    for (size_t at = 0; at < kLeadingFillerBytes; at += 4) {
        if (ReadLe32(bytes, at) != 0xFFFFFFFF) return 0;
    }
    // Bits 0..24 come from the 25 words at 0xC0..0x120, bits 25..31 from the seven at 0x84..0x9C.
    const uint32_t check = GatherBits(bytes, 0xC0, 25, 2) | GatherBits(bytes, 0x84, 7, 3) << 25;
    if (check == 0xFFFFFFFF) return 0;
    return GatherBits(bytes, 0xA4, 32, 0);
}
