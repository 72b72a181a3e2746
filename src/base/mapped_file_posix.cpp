/*
 * Opens the path, checks through the descriptor that it names a regular file and maps its whole
 * length. The span is set only on success and the error text only on failure. The caller ends a
 * mapping by passing the same span to UnmapFile.
 */
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "base/file_open_flags.h"
#include "base/mapped_file.h"

namespace {

std::string ErrnoMessage(int error) { return std::generic_category().message(error); }

}  // namespace

bool MapReadOnlyFile(const std::string& path, std::span<const uint8_t>& bytes, std::string& error) {
    const int fd = open(path.c_str(), O_RDONLY | kOpenPrivate | kOpenNoWait);
    if (fd < 0) {
        error = ErrnoMessage(errno);
        return false;
    }
    // Asks the open descriptor, not the path, so type and size belong to the very file that gets
    // mapped.
    struct stat status {};
    if (fstat(fd, &status) != 0) {
        error = ErrnoMessage(errno);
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
    // Saved before close, which may change errno; the mapping itself outlives the descriptor.
    const int mapError = errno;
    close(fd);
    if (mapping == MAP_FAILED) {
        error = ErrnoMessage(mapError);
        return false;
    }
    bytes = {static_cast<const uint8_t*>(mapping), length};
    return true;
}

void UnmapFile(std::span<const uint8_t> bytes) {
    // An empty span stands for an empty file, for which nothing was mapped.
    if (!bytes.empty()) munmap(const_cast<uint8_t*>(bytes.data()), bytes.size());
}
