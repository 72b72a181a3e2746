/*
 * Decodes a package header once and formats one component's version pair, from its full record or
 * its id word.
 */
#include "firmware/component_version_text.h"

#include "firmware/package_format.h"
#include "firmware/version.h"

using namespace kpx;

std::string ComponentVersionText(std::span<const uint8_t> header, int index, bool labelled) {
    const PackageHeader decoded = ReadPackageHeader(header);
    const bool inRange = index >= 0 && static_cast<uint32_t>(index) < package::kMaxComponents;
    std::string first;
    std::string second;
    // Multiplied in 64 bits so that a huge word count cannot wrap to a small size; 285 words (1140
    // bytes) is the least that selects the records.
    if (uint64_t{decoded.headerWords} * 4 >= package::kHeaderSize) {
        const ComponentRecord record = inRange ? decoded.records[index] : ComponentRecord{};
        first = FormatTriple(record.first);
        second = FormatTriple(record.second);
    } else {
        const ImageIdWord word = inRange ? decoded.idWords[index] : 0;
        first = FormatVersion(FirstVersionOf(word));
        second = FormatVersion(SecondVersionOf(word));
    }
    return labelled ? "MN" + second + "/MF" + first : first + "/" + second;
}
