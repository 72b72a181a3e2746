/*
 * Puts a SHA-256 into the job's account for each checked row that has a slot and a module there,
 * reusing the image store's digest where it applies and hashing the bytes otherwise.
 */
#include "engine/image_digests.h"

#include "base/sha256.h"
#include "firmware/image_slot.h"
#include "firmware/image_store_format.h"
#include "firmware/program_resources.h"

namespace {

std::string DigestOf(const ImageSlot& slot, const ImageStoreDigests& digests) {
    const ProgramResource* stored = FindProgramResource(slot.resourceId);
    const std::span<const uint8_t> bytes = slot.Bytes();
    // A matching id is not enough: the store's digest holds only while the slot views the stored
    // bytes themselves, at the same address and size.
    if (stored && !slot.ownsData && stored->data == bytes.data() && stored->size == bytes.size()) {
        for (const ImageDigest& image : digests.images)
            if (image.id == slot.resourceId) return Sha256Hex(image.digest);
    }
    Sha256Digest digest{};
    return Sha256Of(bytes, digest) ? Sha256Hex(digest) : std::string();
}

}  // namespace

void NoteImageDigests(JobOutcome& outcome, const CheckList& list) {
    ImageStoreDigests digests;
    (void)ProgramImageDigests(digests);
    for (int row = 0; row < list.RowCount(); ++row) {
        const ImageSlot* slot = list.RowSlot(row);
        if (!slot || !list.IsChecked(row)) continue;
        if (ModuleOutcome* account = outcome.Find(slot->name)) account->sha256 = DigestOf(*slot, digests);
    }
}
