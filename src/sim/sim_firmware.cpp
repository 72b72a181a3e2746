/*
 * Builds the flash contents of a simulated instrument and reads them back. Versions travel as
 * packed words; MakeIdWord squeezes two of them and a role code into one id word. That word is
 * stored whole for each component of a package header, or spread one bit per word over a bitstream
 * head, where BitstreamIdWord gathers it again. Writers and readers share these bit positions and
 * must change together.
 */
#include "sim/sim_firmware.h"

#include <algorithm>
#include <array>

#include "base/crc32_cksum.h"
#include "base/little_endian.h"
#include "sim/sim_flash.h"

using namespace kpx;

namespace {

constexpr size_t kBitstreamHeadBytes = 0x124;
constexpr size_t kFillerBytes = 128;

}  // namespace

// The marker takes bytes 0 to 3 and the version bytes 4 to 7; the other eight stay zero.
std::vector<uint8_t> MakeMarkedImage(uint32_t version) {
    std::vector<uint8_t> image(16, 0x00);
    std::copy(std::begin(sim::kVersionMarker), std::end(sim::kVersionMarker), image.begin());
    WriteLe32(image, 4, version);
    return image;
}

// The mask keeps a large part out of its neighbour: 300 becomes 44.
uint32_t PackTriple(const SimTriple& t) {
    return (static_cast<uint32_t>(t.major) & 0xFF) << 16 | (static_cast<uint32_t>(t.minor) & 0xFF) << 8 |
           (static_cast<uint32_t>(t.patch) & 0xFF);
}

SimTriple UnpackVersion(uint32_t packed) {
    return {static_cast<int32_t>((packed >> 16) & 0xFF), static_cast<int32_t>((packed >> 8) & 0xFF),
            static_cast<int32_t>(packed & 0xFF)};
}

// The first comparison bounds the major part only; 0x021000 passes it but fails on minor 16.
bool FitsShortVersion(uint32_t packed) {
    return packed <= 0x030F0F && ((packed >> 8) & 0xFF) <= 0xF && (packed & 0xFF) <= 0xF;
}

// Role 11 with 0x010102 and 0x010402 gives 0xFF912D42: the role is split into 2 (bits 22-23) and 3
// (bits 10-11), the versions become 0x112 and 0x142. Parts too large for their field lose their
// upper bits, so 1.9.34 is stored as 1.9.2.
uint32_t MakeIdWord(uint32_t roleCode, uint32_t firstVersion, uint32_t secondVersion) {
    const uint32_t first = ((firstVersion >> 16) & 3) << 8 | ((firstVersion >> 8) & 0xF) << 4 | (firstVersion & 0xF);
    const uint32_t second =
        ((secondVersion >> 16) & 3) << 8 | ((secondVersion >> 8) & 0xF) << 4 | (secondVersion & 0xF);
    return 0xFF000000u | ((roleCode >> 2) & 3) << 22 | first << 12 | (roleCode & 3) << 10 | second;
}

// Shifting by 20 rather than 22 puts the upper role bits straight at their weight: 0xFF912D42
// gives 8 | 3 = 11.
uint32_t IdWordRoleCode(uint32_t w) { return ((w >> 20) & 0xC) | ((w >> 10) & 3); }
uint32_t IdWordFirstVersion(uint32_t w) { return ((w >> 20) & 3) << 16 | ((w >> 16) & 0xF) << 8 | ((w >> 12) & 0xF); }
uint32_t IdWordSecondVersion(uint32_t w) { return ((w >> 8) & 3) << 16 | ((w >> 4) & 0xF) << 8 | (w & 0xF); }

uint32_t PackageHeaderCheck(std::span<const uint8_t> bytes) { return Crc32Cksum(bytes); }

std::vector<uint8_t> MakePackageHeader(uint32_t version, std::span<const uint32_t> roles, const SimTriple& first,
                                       const SimTriple& second, uint32_t shortFirst, uint32_t shortSecond) {
    std::vector<uint8_t> header(sim::kPackageHeaderBytes, 0);
    // Roles past the twentieth are dropped. Twenty records of 48 bytes from 0x0B0 end exactly at
    // the check word at 0x470, so a larger count would overwrite it.
    const uint32_t count =
        roles.empty() ? 1 : static_cast<uint32_t>(std::min<size_t>(roles.size(), sim::kPackageMaxComponents));
    WriteLe32(header, sim::kHeaderWordsAt, sim::kPackageHeaderWords);
    WriteLe32(header, sim::kPackageVersionAt, version);
    WriteLe32(header, sim::kComponentCountAt, count);
    // Counted in words, not bytes: four components give 0x50000 / 4 = 0x14000.
    WriteLe32(header, sim::kPackageTotalWordsAt, (sim::kPackageBodyAt + count * 0x10000u) / 4);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t role = roles.empty() ? 0 : roles[i];
        WriteLe32(header, sim::kPackageIdWordsAt + 4 * i, MakeIdWord(role, shortFirst, shortSecond));
        WriteLe32(header, sim::kPackageOffsetsAt + 4 * i, sim::kPackageBodyAt + i * 0x10000u);
        const size_t record = sim::kPackageRecordsAt + sim::kRecordBytes * i;
        header[record] = 'K';
        header[record + 1] = 'O';
        header[record + 2] = 'R';
        header[record + 3] = 'V';
        const SimTriple* triples[2] = {&first, &second};
        const size_t at[2] = {sim::kRecordFirstAt, sim::kRecordSecondAt};
        for (int t = 0; t < 2; ++t) {
            // Unlike the id word, a record holds each part in a full 32 bits, so 34 stays 34.
            WriteLe32(header, record + at[t], static_cast<uint32_t>(triples[t]->major));
            WriteLe32(header, record + at[t] + 4, static_cast<uint32_t>(triples[t]->minor));
            WriteLe32(header, record + at[t] + 8, static_cast<uint32_t>(triples[t]->patch));
        }
    }
    // Must come last, since it covers every byte before the check word.
    WriteLe32(header, sim::kPackageCheckAt, PackageHeaderCheck(std::span(header).first(sim::kPackageCheckAt)));
    return header;
}

bool IsPackageHeader(std::span<const uint8_t> header) {
    // A prefix of 100 bytes is enough to decide.
    if (header.size() < sim::kPackageOffsetsAt + 4) return false;
    const uint32_t words = ReadLe32(header, sim::kHeaderWordsAt);
    const uint32_t count = ReadLe32(header, sim::kComponentCountAt);
    // Erased flash reads 0xFFFFFFFF: no package there.
    return words >= 4 && words != 0xFFFFFFFFu && count >= 1 && count <= sim::kPackageMaxComponents;
}

std::vector<uint8_t> MakeBitstreamHead(uint32_t idWord) {
    std::vector<uint8_t> head(kBitstreamHeadBytes, 0x00);
    std::fill_n(head.begin(), kFillerBytes, 0xFF);
    // Bit k goes to bit 0 of the word at 0xA4 + 4k; bit 31 lands at 0x120, the last word of the
    // head.
    for (uint32_t k = 0; k < 32; ++k) {
        if (idWord >> k & 1) head[0xA4 + 4 * k] = 0x01;
    }
    return head;
}

uint32_t BitstreamIdWord(const SimFlash& flash, uint64_t address) {
    std::array<uint8_t, kBitstreamHeadBytes> head{};
    flash.Read(address, head);
    for (size_t at = 0; at < kFillerBytes; at += 4) {
        if (ReadLe32(head, at) != 0xFFFFFFFFu) return 0;
    }
    uint32_t check = 0;
    for (uint32_t k = 0; k < 25; ++k) check |= (ReadLe32(head, 0xC0 + 4 * k) >> 2 & 1) << k;
    for (uint32_t k = 0; k < 7; ++k) check |= (ReadLe32(head, 0x84 + 4 * k) >> 3 & 1) << (25 + k);
    // Erased flash also passes the filler test above, but there all 32 of these bits read 1. A
    // head from MakeBitstreamHead has them all clear, because it sets only bit 0 of its words.
    if (check == 0xFFFFFFFFu) return 0;
    uint32_t id = 0;
    for (uint32_t k = 0; k < 32; ++k) id |= (ReadLe32(head, 0xA4 + 4 * k) & 1) << k;
    return id;
}
