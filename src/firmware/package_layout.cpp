/*
 * Turns the header's offset table into component ranges that can be used without further bounds
 * tests. The layout is reset first and its count set last, so after a refusal the count is 0 even
 * if some offsets were already filled in.
 */
#include "firmware/package_layout.h"

#include "base/little_endian.h"

using namespace kpx;

bool ReadPackageLayout(std::span<const uint8_t> image, PackageLayout& layout) {
    layout = PackageLayout{};
    if (image.size() < package::kHeaderSize) return false;
    const uint32_t count = ReadLe32(image, package::kCountAt);
    if (count == 0 || count > package::kMaxComponents) return false;
    uint32_t previous = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t offset = ReadLe32(image, package::kOffsetsAt + 4 * i);
        if (i == 0 ? offset < package::kHeaderSize : offset <= previous) return false;
        if (offset >= image.size()) return false;
        layout.offsets[i] = offset;
        layout.idWords[i] = ReadLe32(image, package::kIdWordsAt + 4 * i);
        previous = offset;
    }
    for (uint32_t i = 0; i < count; ++i) {
        // Offsets 0x10000 and 0x18000 in an image of 0x1C000 bytes give sizes 0x8000 and 0x4000.
        const uint64_t end = i + 1 < count ? layout.offsets[i + 1] : image.size();
        layout.sizes[i] = static_cast<uint32_t>(end - layout.offsets[i]);
    }
    layout.count = count;
    return true;
}
