// Arbitrary bytes as an image store file: the table check must give a clear
// outcome, and every image of a table it accepts must lie inside the file.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "firmware/image_store_format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> file(data, size);
    std::vector<ImageStoreEntry> entries;
    std::string fault;
    if (!ReadImageStoreTable(file, entries, fault)) {
        if (fault.empty() || !entries.empty()) __builtin_trap();
        return 0;
    }
    volatile uint8_t sum = 0;
    for (const ImageStoreEntry& entry : entries) {
        // Reading each image's first and last byte lets the sanitizer see a
        // table that points past the file.
        const std::span<const uint8_t> image = file.subspan(entry.offset, entry.size);
        if (!image.empty()) sum = sum + image.front() + image.back();
    }
    return 0;
}
