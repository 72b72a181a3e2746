#include "firmware/image_store.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>
#include <system_error>
#include <vector>

#include "base/format.h"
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

std::string ErrorText(int error) { return std::generic_category().message(error); }

// The whole file mapped read-only. Opened without blocking and refused
// unless it is a regular file, so a FIFO or a device in its place cannot
// hang the program.
bool MapFile(const std::string& path, std::span<const uint8_t>& bytes, std::string& error) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        error = ErrorText(errno);
        return false;
    }
    struct stat status {};
    if (fstat(fd, &status) != 0) {
        error = ErrorText(errno);
        close(fd);
        return false;
    }
    if (!S_ISREG(status.st_mode)) {
        error = S_ISDIR(status.st_mode) ? "it is a directory" : "not a regular file";
        close(fd);
        return false;
    }
    const size_t length = static_cast<size_t>(status.st_size);
    if (length == 0) {  // mmap refuses an empty mapping; the table check names it
        close(fd);
        bytes = {};
        return true;
    }
    void* mapping = mmap(nullptr, length, PROT_READ, MAP_PRIVATE, fd, 0);
    const int mapError = errno;
    close(fd);
    if (mapping == MAP_FAILED) {
        error = ErrorText(mapError);
        return false;
    }
    bytes = {static_cast<const uint8_t*>(mapping), length};
    return true;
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
    if (!MapFile(path, bytes, error)) {
        fault = Format("Cannot open the image store %s: %s", path.c_str(), error.c_str());
        return false;
    }
    std::vector<ImageStoreEntry> entries;
    if (!ReadImageStoreTable(bytes, entries, error)) {
        if (!bytes.empty()) munmap(const_cast<uint8_t*>(bytes.data()), bytes.size());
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
