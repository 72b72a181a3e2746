#pragma once
// What the instrument reads from (and, at power-on, writes into) its flash:
// version markers, the BF bitstream's id word and main package headers.
// These are the device's own readers, independent of the host's firmware
// code, so a disagreement between the two shows in tests.

#include <cstdint>
#include <span>
#include <vector>

class SimFlash;

// UX, UF, PD and PX images carry "KVER" followed by their packed version
// (LE32) once; the instrument reports the word after the first marker.
namespace kpx::sim {

constexpr uint8_t kVersionMarker[4] = {'K', 'V', 'E', 'R'};
constexpr uint32_t kNoMarkerVersion = 0x000001;

}  // namespace kpx::sim
std::vector<uint8_t> MakeMarkedImage(uint32_t version);

// Main package header layout.
namespace kpx::sim {

constexpr size_t kPackageHeaderBytes = 1140;
constexpr uint32_t kPackageHeaderWords = 285;
constexpr size_t kHeaderWordsAt = 0x000;
constexpr size_t kPackageVersionAt = 0x004;
constexpr size_t kComponentCountAt = 0x008;
constexpr size_t kPackageTotalWordsAt = 0x00C;
constexpr size_t kPackageIdWordsAt = 0x010;
constexpr size_t kPackageOffsetsAt = 0x060;
constexpr size_t kPackageRecordsAt = 0x0B0;
constexpr size_t kRecordBytes = 48;
constexpr size_t kRecordFirstAt = 16;   // F triple within a record
constexpr size_t kRecordSecondAt = 32;  // N triple within a record
constexpr size_t kPackageCheckAt = 0x470;
constexpr uint32_t kPackageMaxComponents = 20;
constexpr uint32_t kPackageBodyAt = 0x10000;

}  // namespace kpx::sim
static_assert(kpx::sim::kPackageCheckAt + 4 == kpx::sim::kPackageHeaderBytes);

struct SimTriple {
    int32_t major = 0;
    int32_t minor = 0;
    int32_t patch = 0;
};
uint32_t PackTriple(const SimTriple& triple);  // each part cut to 0..255
SimTriple UnpackVersion(uint32_t packed);

// The id word's short version form: major 0..3, minor and patch 0..15.
bool FitsShortVersion(uint32_t packed);
uint32_t MakeIdWord(uint32_t roleCode, uint32_t firstVersion, uint32_t secondVersion);
uint32_t IdWordRoleCode(uint32_t idWord);
uint32_t IdWordFirstVersion(uint32_t idWord);
uint32_t IdWordSecondVersion(uint32_t idWord);

// A 1140-byte header with one component per role (code 0 when roles is
// empty), component bodies of 64 KiB each (not stored), records "KORV"
// with the given triples, and its header check.
std::vector<uint8_t> MakePackageHeader(uint32_t version, std::span<const uint32_t> roles, const SimTriple& first,
                                       const SimTriple& second, uint32_t shortFirst, uint32_t shortSecond);
// CRC-32/CKSUM parameters without the length, complemented.
uint32_t PackageHeaderCheck(std::span<const uint8_t> bytes);
// A header the instrument accepts as an installed package.
bool IsPackageHeader(std::span<const uint8_t> header);

// The beginning of a raw FPGA bitstream (128 bytes of 0xFF, then header
// words) whose id word reads back as idWord; 0x124 bytes.
std::vector<uint8_t> MakeBitstreamHead(uint32_t idWord);
// The id word of the bitstream at address, 0 when there is none (as the
// host's ExtractBitstreamVersion reads it).
uint32_t BitstreamIdWord(const SimFlash& flash, uint64_t address);
