#pragma once
// The main package ("MC") layout, declared once: a 1140-byte header at
// offset 0, zeros up to 0x10000, then the components back to back. Used for
// the embedded package, package files, the series-7 header files, the header
// a device reports and the packages this program builds. Every field is
// little-endian; read and write it only through the functions below.

#include <cstddef>
#include <cstdint>
#include <span>

#include "firmware/image_id_word.h"
#include "firmware/version.h"

namespace kpx::package {

constexpr uint32_t kMaxComponents = 20;
constexpr uint32_t kHeaderWordsWritten = 285;
constexpr uint32_t kFirstComponentOffset = 0x10000;

}  // namespace kpx::package

// 48 bytes per component: a tag ("KORV" as shipped; copied, never checked)
// and the component's two versions as triples.
struct ComponentRecord {
    uint8_t tag[4];
    uint32_t reserved1[3];
    VersionTriple first;
    uint32_t reserved2;
    VersionTriple second;
    uint32_t reserved3;
};

struct PackageHeader {
    uint32_t headerWords;  // 285; smaller marks a header without records
    uint32_t version;      // packed version word of the package
    uint32_t componentCount;
    uint32_t totalWords;  // package bytes / 4
    ImageIdWord idWords[kpx::package::kMaxComponents];
    uint32_t offsets[kpx::package::kMaxComponents];
    ComponentRecord records[kpx::package::kMaxComponents];
    uint32_t headerCheck;  // ~CRC of the bytes before it
};

// The struct mirrors the byte layout exactly (all fields are 32-bit), so its
// offsets are the wire offsets.
static_assert(sizeof(ComponentRecord) == 48);
static_assert(offsetof(ComponentRecord, first) == 16);
static_assert(offsetof(ComponentRecord, second) == 32);
static_assert(sizeof(PackageHeader) == 1140);
static_assert(offsetof(PackageHeader, version) == 0x004);
static_assert(offsetof(PackageHeader, componentCount) == 0x008);
static_assert(offsetof(PackageHeader, totalWords) == 0x00C);
static_assert(offsetof(PackageHeader, idWords) == 0x010);
static_assert(offsetof(PackageHeader, offsets) == 0x060);
static_assert(offsetof(PackageHeader, records) == 0x0B0);
static_assert(offsetof(PackageHeader, headerCheck) == 0x470);

namespace kpx::package {

constexpr size_t kHeaderSize = sizeof(PackageHeader);
constexpr size_t kHeaderWordsAt = offsetof(PackageHeader, headerWords);
constexpr size_t kVersionAt = offsetof(PackageHeader, version);
constexpr size_t kCountAt = offsetof(PackageHeader, componentCount);
constexpr size_t kTotalWordsAt = offsetof(PackageHeader, totalWords);
constexpr size_t kIdWordsAt = offsetof(PackageHeader, idWords);
constexpr size_t kOffsetsAt = offsetof(PackageHeader, offsets);
constexpr size_t kRecordsAt = offsetof(PackageHeader, records);
constexpr size_t kHeaderCheckAt = offsetof(PackageHeader, headerCheck);
constexpr size_t kRecordSize = sizeof(ComponentRecord);

}  // namespace kpx::package

// Decodes a header from the first bytes of a package. Bytes beyond the end of
// `bytes` (a device may report only the first 16 or 64) read as zero.
PackageHeader ReadPackageHeader(std::span<const uint8_t> bytes);

// Encodes a header into the first kHeaderSize bytes of `out` (which must be
// at least that long). The header check is written as given.
void WritePackageHeader(const PackageHeader& header, std::span<uint8_t> out);

// One's complement of the 32-bit CRC with polynomial 0x04C11DB7, MSB first,
// register starting at 0, no reflection, no length appended (the catalogued
// CRC-32/CKSUM without its length step): ~crc of "123456789" is 0x765E7680.
uint32_t HeaderCheck(std::span<const uint8_t> bytes);

// Computes the header check over bytes 0..0x46F of `package` and stores it at
// 0x470.
void StoreHeaderCheck(std::span<uint8_t> package);
