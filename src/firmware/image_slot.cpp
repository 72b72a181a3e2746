/*
 * Switches an image row between borrowed and owned bytes, keeping pointer, size and ownership flag
 * in step, and builds the row's display text.
 */
#include "firmware/image_slot.h"

#include <utility>

#include "firmware/version.h"

void SetBorrowedData(ImageSlot& slot, std::span<const uint8_t> bytes) {
    slot.ownedBuffer.reset();
    slot.ownsData = false;
    slot.data = bytes.data();
    slot.size = static_cast<uint32_t>(bytes.size());
}

void SetOwnedData(ImageSlot& slot, std::unique_ptr<uint8_t[]> buffer, uint32_t size) {
    slot.ownedBuffer = std::move(buffer);
    slot.ownsData = true;
    // Read from the slot, since the move above has emptied the buffer parameter.
    slot.data = slot.ownedBuffer.get();
    slot.size = size;
}

void ReleaseOwnedData(ImageSlot& slot) {
    if (!slot.ownsData) return;
    slot.ownedBuffer.reset();
    slot.ownsData = false;
    slot.data = nullptr;
    slot.size = 0;
}

std::string SlotText(const ImageSlot& slot) {
    std::string text = slot.name;
    // Tested first, so a second version is shown even when the first is 0.
    if (slot.secondVersion != 0) {
        text += " " + FormatVersion(slot.version) + "/" + FormatVersion(slot.secondVersion);
    } else if (slot.version != 0) {
        text += " " + FormatVersion(slot.version);
    }
    return text;
}
