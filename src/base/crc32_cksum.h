#pragma once
// CRC-32 with generator 0x04C11DB7, most significant bit first, register
// starting at 0, no reflection, result complemented, byte count not appended
// (the parameters catalogued as CRC-32/CKSUM without the length; check value
// 0x765E7680 for "123456789"). Package headers carry it.

#include <cstdint>
#include <span>

uint32_t Crc32Cksum(std::span<const uint8_t> bytes);
