/*
 * Builds the image table from kImageTableColumns and finds its rows by resource number. The
 * process-wide table is built on first use, and ResetImageTable rewrites it in place, so spans and
 * row pointers handed out earlier still point at its rows.
 */
#include "firmware/image_table.h"

using namespace kpx;

namespace {

void Initialise(ImageSlot& slot, const ImageColumns& columns) {
    // Must come before the assignment, while the row still records the buffer it owns.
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

void InitialiseAll(ImageRows rows) {
    for (size_t i = 0; i < firmware::kImageCount; ++i) Initialise(rows[i], firmware::kImageTableColumns[i]);
}

ImageRowStore& ProcessRows() {
    static ImageRowStore rows = MakeImageRows();
    return rows;
}

}  // namespace

ImageRowStore MakeImageRows() {
    ImageRowStore rows;
    InitialiseAll(rows);
    return rows;
}

ImageRows ImageTable() { return ProcessRows(); }

ImageSlot* FindImageSlot(ImageRows rows, uint32_t resourceId) {
    for (ImageSlot& slot : rows) {
        if (slot.resourceId == resourceId) return &slot;
    }
    return nullptr;
}

ImageSlot* FindImageSlot(uint32_t resourceId) { return FindImageSlot(ImageTable(), resourceId); }

void ResetImageTable() { InitialiseAll(ProcessRows()); }
