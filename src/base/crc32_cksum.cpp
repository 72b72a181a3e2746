/*
 * Computes a 32-bit CRC, most significant bit first, taking one byte per step through a table
 * built at compile time.
 */
#include "base/crc32_cksum.h"

#include <array>

namespace {

constexpr std::array<uint32_t, 256> MakeCrcTable() {
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t crc = i << 24;
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
        table[i] = crc;
    }
    return table;
}

constexpr std::array<uint32_t, 256> kCrcTable = MakeCrcTable();

}  // namespace

uint32_t Crc32Cksum(std::span<const uint8_t> bytes) {
    uint32_t crc = 0;
    for (const uint8_t b : bytes) crc = (crc << 8) ^ kCrcTable[((crc >> 24) ^ b) & 0xFF];
    // Empty input gives 0xFFFFFFFF, the complement of the zero start.
    return ~crc;
}
