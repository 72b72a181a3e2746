#pragma once
// Every multi-byte field on the wire, in the log datagram and in the package
// format is little-endian; read and write them only through these helpers,
// never through pointer casts. Callers check bounds before calling.

#include <cstddef>
#include <cstdint>
#include <span>

inline uint32_t ReadLe32(std::span<const uint8_t> bytes, size_t at) {
    return uint32_t{bytes[at]} | uint32_t{bytes[at + 1]} << 8 | uint32_t{bytes[at + 2]} << 16 |
           uint32_t{bytes[at + 3]} << 24;
}

inline uint64_t ReadLe64(std::span<const uint8_t> bytes, size_t at) {
    return uint64_t{ReadLe32(bytes, at)} | uint64_t{ReadLe32(bytes, at + 4)} << 32;
}

inline uint16_t ReadLe16(std::span<const uint8_t> bytes, size_t at) {
    return static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

inline void WriteLe32(std::span<uint8_t> bytes, size_t at, uint32_t value) {
    bytes[at] = static_cast<uint8_t>(value);
    bytes[at + 1] = static_cast<uint8_t>(value >> 8);
    bytes[at + 2] = static_cast<uint8_t>(value >> 16);
    bytes[at + 3] = static_cast<uint8_t>(value >> 24);
}

inline void WriteLe16(std::span<uint8_t> bytes, size_t at, uint16_t value) {
    bytes[at] = static_cast<uint8_t>(value);
    bytes[at + 1] = static_cast<uint8_t>(value >> 8);
}

inline void WriteLe64(std::span<uint8_t> bytes, size_t at, uint64_t value) {
    WriteLe32(bytes, at, static_cast<uint32_t>(value));
    WriteLe32(bytes, at + 4, static_cast<uint32_t>(value >> 32));
}
