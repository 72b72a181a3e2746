// The resource table of a program that links kpximages: the images that
// embedded_images.S places in the program's read-only data.

#include <cstdint>

#include "firmware/image_table.h"
#include "firmware/program_resources.h"

using namespace kpx;

extern "C" {
// C linkage keeps these names unmangled, so they match the assembler's symbols.
extern const uint8_t kpx_image_132[], kpx_image_134[], kpx_image_137[];
extern const uint8_t kpx_image_140[], kpx_image_141[], kpx_image_130[];
// An array declared without a bound has no size here, so each image brings its length in a
// variable.
extern const uint32_t kpx_image_132_size, kpx_image_134_size, kpx_image_137_size;
extern const uint32_t kpx_image_140_size, kpx_image_141_size, kpx_image_130_size;
}

std::span<const ProgramResource> EmbeddedProgramResources() {
    // Static because the returned span points into it. The rows hold pointers to the image bytes,
    // so no image is copied.
    static const ProgramResource table[] = {
        {firmware::kUxResource, kpx_image_132, kpx_image_132_size},
        {firmware::kUfResource, kpx_image_134, kpx_image_134_size},
        {firmware::kBfResource, kpx_image_137, kpx_image_137_size},
        {firmware::kPdResource, kpx_image_140, kpx_image_140_size},
        {firmware::kPxResource, kpx_image_141, kpx_image_141_size},
        {firmware::kMcResource, kpx_image_130, kpx_image_130_size},
    };
    return table;
}
