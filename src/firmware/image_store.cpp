/*
 * Maps image store files on first use and keeps each one, with its tables and verification result,
 * for the life of the process. The public functions that take a path lock the shared map, then go
 * through MapLocked, so a file is mapped and parsed once however many callers ask. Verification is
 * a separate step, done on request: mapping a store does not check its images against their
 * digests.
 */
#include "firmware/image_store.h"

#include <map>
#include <mutex>
#include <vector>

#include "base/format.h"
#include "base/mapped_file.h"
#include "firmware/image_table.h"

namespace {

enum class Verification { NotYet, Passed, Failed };

struct MappedStore {
    std::span<const uint8_t> bytes;
    std::vector<ImageStoreEntry> entries;
    std::vector<ProgramResource> table;
    ImageStoreDigests digests;
    Verification verification = Verification::NotYet;
    std::string verifyFault;
};

struct MappedStores {
    std::mutex lock;
    // Keyed by path; entries are never removed, so the tables stay put.
    std::map<std::string, MappedStore> stores;
};

MappedStores& Stores() {
    static MappedStores stores;
    return stores;
}

// The store at `path`, mapped and its table and digests read; the caller
// holds the lock.
const MappedStore* MapLocked(MappedStores& stores, const std::string& path, std::string& fault) {
    // A known path is answered from the map without touching the file again. Failures are not
    // recorded, so a later call for the same path tries anew.
    if (const auto known = stores.stores.find(path); known != stores.stores.end()) return &known->second;
    MappedStore store;
    std::string error;
    if (!MapReadOnlyFile(path, store.bytes, error)) {
        fault = Format("Cannot open the image store %s: %s", path.c_str(), error.c_str());
        return nullptr;
    }
    if (!ReadImageStoreTable(store.bytes, store.entries, error) ||
        !ReadImageStoreDigests(store.bytes, store.entries, store.digests, error)) {
        // The local store is about to be discarded, and with it the only record of this mapping.
        UnmapFile(store.bytes);
        fault = Format("The image store %s is damaged: %s", path.c_str(), error.c_str());
        return nullptr;
    }
    // The digests are the store's own, no image a program loads.
    for (const ImageStoreEntry& entry : store.entries)
        if (entry.id != kpx::store::kDigestEntry)
            store.table.push_back({entry.id, store.bytes.data() + entry.offset, entry.size});
    // The table's pointers lead into the mapped file, not into the local store, so they survive
    // the move. Map nodes do not move either, so the returned pointer stays good when other paths
    // are added.
    return &stores.stores.emplace(path, std::move(store)).first->second;
}

}  // namespace

std::string StoredImageName(uint32_t id) {
    if (const ImageSlot* slot = FindImageSlot(id)) return Format("%s (%u)", slot->name, id);
    if (id == kpx::store::kReleaseEntry) return Format("release (%u)", id);
    return Format("%u", id);
}

bool MapImageStore(const std::string& path, std::span<const ProgramResource>& resources, std::string& fault) {
    MappedStores& stores = Stores();
    std::lock_guard<std::mutex> hold(stores.lock);
    const MappedStore* store = MapLocked(stores, path, fault);
    if (!store) return false;
    // The caller gets a view of the stored table, not a copy; it outlives the lock because the
    // table is not changed once its store is in the map.
    resources = store->table;
    return true;
}

bool ImageStoreDigestsOf(const std::string& path, ImageStoreDigests& digests, std::string& fault) {
    MappedStores& stores = Stores();
    std::lock_guard<std::mutex> hold(stores.lock);
    const MappedStore* store = MapLocked(stores, path, fault);
    if (!store) return false;
    digests = store->digests;
    return true;
}

bool VerifyImageStore(const std::string& path, std::string& fault) {
    MappedStores& stores = Stores();
    // Held while the images are hashed: a second caller waits for the one
    // verification rather than running its own.
    std::lock_guard<std::mutex> hold(stores.lock);
    const MappedStore* mapped = MapLocked(stores, path, fault);
    if (!mapped) return false;
    // MapLocked hands out a const store, so the entry is looked up again for writing; the lookup
    // cannot miss, as the lock is still held.
    MappedStore& store = stores.stores.find(path)->second;
    // Both results are final: a failed store is not hashed again, and later calls get the same
    // verifyFault.
    if (store.verification == Verification::NotYet) {
        uint32_t badImage = 0;
        std::string error;
        if (VerifyImageStoreImages(store.bytes, store.entries, store.digests, badImage, error)) {
            store.verification = Verification::Passed;
        } else {
            store.verification = Verification::Failed;
            store.verifyFault = Format("The image store %s is damaged: image %s does not match its SHA-256 digest",
                                       path.c_str(), StoredImageName(badImage).c_str());
            // The wording of error decides the message: without "does not match" in it, the images
            // could not be checked at all, and the digest message set above is replaced. Rewording
            // that text in VerifyImageStoreImages would change which message appears.
            if (error.find("does not match") == std::string::npos)
                store.verifyFault = Format("The image store %s cannot be verified: %s", path.c_str(), error.c_str());
        }
    }
    if (store.verification == Verification::Passed) return true;
    fault = store.verifyFault;
    return false;
}
