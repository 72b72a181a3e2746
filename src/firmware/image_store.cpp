#include "firmware/image_store.h"

#include <map>
#include <mutex>
#include <vector>

#include "base/format.h"
#include "base/mapped_file.h"
#include "firmware/image_store_format.h"

namespace {

struct MappedStores {
    std::mutex lock;
    // Keyed by path; entries are never removed, so the tables stay put.
    std::map<std::string, std::vector<ProgramResource>> tables;
};

MappedStores& Stores() {
    static MappedStores stores;
    return stores;
}

}  // namespace

bool MapImageStore(const std::string& path, std::span<const ProgramResource>& resources, std::string& fault) {
    MappedStores& stores = Stores();
    std::lock_guard<std::mutex> hold(stores.lock);
    if (const auto known = stores.tables.find(path); known != stores.tables.end()) {
        resources = known->second;
        return true;
    }
    std::span<const uint8_t> bytes;
    std::string error;
    if (!MapReadOnlyFile(path, bytes, error)) {
        fault = Format("Cannot open the image store %s: %s", path.c_str(), error.c_str());
        return false;
    }
    std::vector<ImageStoreEntry> entries;
    if (!ReadImageStoreTable(bytes, entries, error)) {
        UnmapFile(bytes);
        fault = Format("The image store %s is damaged: %s", path.c_str(), error.c_str());
        return false;
    }
    std::vector<ProgramResource> table;
    for (const ImageStoreEntry& entry : entries) {
        table.push_back({entry.id, bytes.data() + entry.offset, entry.size});
    }
    resources = stores.tables.emplace(path, std::move(table)).first->second;
    return true;
}
