/*
 * Refuses a damaged main package by holding its header against the check word and the package
 * size, then looking at the first bytes of each component. CheckMainPackage does both over bytes
 * in memory; the two smaller checks also work on pieces read separately. The header has to pass
 * first, because the component loop uses its count and offsets without testing them again. The
 * first fault found sets the reason and ends the check; on success the reason is left untouched.
 */
#include "firmware/package_check.h"

#include <algorithm>
#include <cinttypes>

#include "base/format.h"
#include "base/little_endian.h"
#include "firmware/package_format.h"

using namespace kpx;

bool CheckPackageHeader(std::span<const uint8_t> header, uint64_t packageSize, std::string& reason) {
    // Both sizes are tested because the header may be a piece of a larger package; the reads below
    // are at fixed offsets and need all 1140 bytes.
    if (header.size() < package::kHeaderSize || packageSize < package::kHeaderSize) {
        reason = Format("it ends after %" PRIu64 " bytes, before the end of its %zu-byte header", packageSize,
                        package::kHeaderSize);
        return false;
    }
    const uint32_t stored = ReadLe32(header, package::kHeaderCheckAt);
    const uint32_t computed = HeaderCheck(header.first(package::kHeaderCheckAt));
    if (stored != computed) {
        reason = Format("its header check word is 0x%08X, the header gives 0x%08X", stored, computed);
        return false;
    }
    const uint32_t count = ReadLe32(header, package::kCountAt);
    if (count == 0 || count > package::kMaxComponents) {
        reason = Format("its header counts %u components (1 to %u)", count, package::kMaxComponents);
        return false;
    }
    // Total words is bytes / 4 rounded down, so a package cut or grown by
    // even one byte across a word boundary no longer matches it.
    const uint32_t totalWords = ReadLe32(header, package::kTotalWordsAt);
    if (totalWords != packageSize / 4) {
        reason = Format("its header gives %" PRIu64 " bytes (%u words), the file holds %" PRIu64 " bytes",
                        uint64_t{totalWords} * 4, totalWords, packageSize);
        return false;
    }
    uint32_t previous = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t offset = ReadLe32(header, package::kOffsetsAt + 4 * i);
        // The first offset may be 0x474 at the earliest, the end of the header. Later ones must
        // strictly increase, so two equal offsets, an empty component, are refused.
        if (i == 0 ? offset < package::kHeaderSize : offset <= previous) {
            reason = Format("component %u starts at 0x%X, inside the header or before the component ahead of it",
                            i + 1, offset);
            return false;
        }
        // Every accepted offset leaves at least one byte after it, so the subtraction in
        // CheckMainPackage cannot wrap.
        if (offset >= packageSize) {
            reason = Format("component %u starts at 0x%X, past the end of the %" PRIu64 "-byte package", i + 1, offset,
                            packageSize);
            return false;
        }
        previous = offset;
    }
    return true;
}

bool CheckComponentStart(std::span<const uint8_t> start, uint32_t index, std::string& reason) {
    // Looks at no more than four bytes; an empty span passes.
    for (size_t at = 0; at < start.size() && at < package::kComponentFillerChecked; ++at) {
        if (start[at] != 0xFF) {
            reason = Format("component %u does not begin with the 0xFF filler of an FPGA configuration "
                            "(its body is damaged or zeroed)",
                            index + 1);
            return false;
        }
    }
    return true;
}

bool CheckMainPackage(std::span<const uint8_t> package, std::string& reason) {
    const std::span<const uint8_t> header = package.first(std::min(package.size(), package::kHeaderSize));
    if (!CheckPackageHeader(header, package.size(), reason)) return false;
    const uint32_t count = ReadLe32(header, package::kCountAt);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t offset = ReadLe32(header, package::kOffsetsAt + 4 * i);
        // A last component of 2 bytes gives a length of 2, which keeps subspan inside the package.
        const size_t length = std::min<size_t>(package.size() - offset, package::kComponentFillerChecked);
        if (!CheckComponentStart(package.subspan(offset, length), i, reason)) return false;
    }
    return true;
}
