#include "firmware/image_table.h"

#include <array>

using namespace kpx;

namespace {

void Initialise(ImageSlot& slot, const ImageColumns& columns) {
    ReleaseOwnedData(slot);
    slot = ImageSlot{};
    slot.resourceId = columns.resourceId;
    slot.name = columns.name;
    slot.version = columns.version;
    slot.secondVersion = columns.secondVersion;
    slot.versionRegister = columns.versionRegister;
    slot.destination = columns.destination;
    slot.afterProgramming = columns.afterProgramming;
}

std::array<ImageSlot, firmware::kImageCount>& Rows() {
    static std::array<ImageSlot, firmware::kImageCount> rows = [] {
        std::array<ImageSlot, firmware::kImageCount> initial;
        for (size_t i = 0; i < firmware::kImageCount; ++i) Initialise(initial[i], firmware::kImageTableColumns[i]);
        return initial;
    }();
    return rows;
}

}  // namespace

std::span<ImageSlot, firmware::kImageCount> ImageTable() { return Rows(); }

ImageSlot* FindImageSlot(uint32_t resourceId) {
    for (ImageSlot& slot : Rows()) {
        if (slot.resourceId == resourceId) return &slot;
    }
    return nullptr;
}

void ResetImageTable() {
    for (size_t i = 0; i < firmware::kImageCount; ++i) Initialise(Rows()[i], firmware::kImageTableColumns[i]);
}
