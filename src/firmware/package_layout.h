#pragma once
// Where the components of a main package lie, read from its header and
// checked against the image that holds it. Package bytes come from the
// operator's command line and from files beside the program, so nothing
// reads a component before this check has passed.

#include <cstdint>
#include <span>

#include "firmware/image_id_word.h"
#include "firmware/package_format.h"

struct PackageLayout {
    uint32_t count = 0;
    uint32_t offsets[kpx::package::kMaxComponents] = {};
    // From each offset to the next one; the last runs to the end of the image.
    uint32_t sizes[kpx::package::kMaxComponents] = {};
    ImageIdWord idWords[kpx::package::kMaxComponents] = {};
};

// True when `image` holds a whole header whose component count is 1..20 and
// whose offsets start after the header, increase, and each lie inside the
// image; fills `layout` then.
bool ReadPackageLayout(std::span<const uint8_t> image, PackageLayout& layout);
