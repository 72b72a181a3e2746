/*
 * Translates the package header between bytes and PackageHeader, one little-endian field at a
 * time, so the result does not depend on the machine's byte order. Reading accepts a header cut
 * off anywhere and judges nothing; writing needs room for the whole header. StoreHeaderCheck works
 * on the encoded bytes and has to run after the last change to them, since WritePackageHeader
 * stores whatever check value the struct holds.
 */
#include "firmware/package_format.h"

#include <array>
#include <cstring>

#include "base/crc32_cksum.h"
#include "base/little_endian.h"

using namespace kpx;

namespace {

// A word at `at`, or 0 when the bytes end before it.
uint32_t WordOrZero(std::span<const uint8_t> bytes, size_t at) {
    // A word cut by the end counts as absent: with 10 bytes, the word at 4 is read, but the one at
    // 8 would need 12 and gives 0.
    return at + 4 <= bytes.size() ? ReadLe32(bytes, at) : 0;
}

// The cast keeps the bit pattern, so 0xFFFFFFFF reads as -1 and WriteTriple turns it back into the
// same four bytes.
int32_t SignedOrZero(std::span<const uint8_t> bytes, size_t at) { return static_cast<int32_t>(WordOrZero(bytes, at)); }

VersionTriple ReadTriple(std::span<const uint8_t> bytes, size_t at) {
    return {SignedOrZero(bytes, at), SignedOrZero(bytes, at + 4), SignedOrZero(bytes, at + 8)};
}

void WriteTriple(std::span<uint8_t> out, size_t at, const VersionTriple& triple) {
    WriteLe32(out, at, static_cast<uint32_t>(triple.major));
    WriteLe32(out, at + 4, static_cast<uint32_t>(triple.minor));
    WriteLe32(out, at + 8, static_cast<uint32_t>(triple.patch));
}

}  // namespace

PackageHeader ReadPackageHeader(std::span<const uint8_t> bytes) {
    PackageHeader header{};
    header.headerWords = WordOrZero(bytes, 0);
    header.version = WordOrZero(bytes, package::kVersionAt);
    header.componentCount = WordOrZero(bytes, package::kCountAt);
    header.totalWords = WordOrZero(bytes, package::kTotalWordsAt);
    // All twenty slots are read whatever componentCount says, so a wrong count in the bytes cannot
    // lead the loop outside the arrays.
    for (uint32_t i = 0; i < package::kMaxComponents; ++i) {
        header.idWords[i] = WordOrZero(bytes, package::kIdWordsAt + 4 * i);
        header.offsets[i] = WordOrZero(bytes, package::kOffsetsAt + 4 * i);
        // Record 2, for example, starts at 0xB0 + 2 * 48 = 0x110.
        const size_t at = package::kRecordsAt + package::kRecordSize * i;
        ComponentRecord& record = header.records[i];
        // The tag is taken byte by byte, so unlike a word it keeps the part that lies before the
        // end.
        for (size_t k = 0; k < 4; ++k) record.tag[k] = at + k < bytes.size() ? bytes[at + k] : 0;
        for (size_t k = 0; k < 3; ++k) record.reserved1[k] = WordOrZero(bytes, at + 4 + 4 * k);
        record.first = ReadTriple(bytes, at + offsetof(ComponentRecord, first));
        record.reserved2 = WordOrZero(bytes, at + offsetof(ComponentRecord, reserved2));
        record.second = ReadTriple(bytes, at + offsetof(ComponentRecord, second));
        record.reserved3 = WordOrZero(bytes, at + offsetof(ComponentRecord, reserved3));
    }
    header.headerCheck = WordOrZero(bytes, package::kHeaderCheckAt);
    return header;
}

void WritePackageHeader(const PackageHeader& header, std::span<uint8_t> out) {
    WriteLe32(out, 0, header.headerWords);
    WriteLe32(out, package::kVersionAt, header.version);
    WriteLe32(out, package::kCountAt, header.componentCount);
    WriteLe32(out, package::kTotalWordsAt, header.totalWords);
    // Unused slots are written too, which replaces whatever `out` held there.
    for (uint32_t i = 0; i < package::kMaxComponents; ++i) {
        WriteLe32(out, package::kIdWordsAt + 4 * i, header.idWords[i]);
        WriteLe32(out, package::kOffsetsAt + 4 * i, header.offsets[i]);
        const size_t at = package::kRecordsAt + package::kRecordSize * i;
        const ComponentRecord& record = header.records[i];
        std::memcpy(&out[at], record.tag, 4);
        for (size_t k = 0; k < 3; ++k) WriteLe32(out, at + 4 + 4 * k, record.reserved1[k]);
        WriteTriple(out, at + offsetof(ComponentRecord, first), record.first);
        WriteLe32(out, at + offsetof(ComponentRecord, reserved2), record.reserved2);
        WriteTriple(out, at + offsetof(ComponentRecord, second), record.second);
        WriteLe32(out, at + offsetof(ComponentRecord, reserved3), record.reserved3);
    }
    WriteLe32(out, package::kHeaderCheckAt, header.headerCheck);
}

uint32_t HeaderCheck(std::span<const uint8_t> bytes) { return Crc32Cksum(bytes); }

void StoreHeaderCheck(std::span<uint8_t> package) {
    // The span ends just before the check field, so the stored value never enters its own
    // computation and storing it twice gives the same word.
    WriteLe32(package, package::kHeaderCheckAt, HeaderCheck(package.first(package::kHeaderCheckAt)));
}
