/*
 * Hands paths to the POSIX and standard library calls byte for byte, with no conversion in either
 * direction.
 */
#include <fcntl.h>
#include <unistd.h>

#include "base/file_access.h"

std::FILE* OpenFile(const std::string& path, const char* mode) { return std::fopen(path.c_str(), mode); }

int OpenFileDescriptor(const std::string& path, int flags, int permissions) {
    return ::open(path.c_str(), flags, permissions);
}

bool RemoveFile(const std::string& path) { return ::unlink(path.c_str()) == 0; }

std::filesystem::path FileSystemPath(const std::string& path) { return std::filesystem::path(path); }

std::string Utf8Path(const std::filesystem::path& path) { return path.string(); }

bool ListFolder(const std::string& folder, std::vector<FolderEntry>& entries) {
    entries.clear();
    std::error_code error;
    // An empty folder name lists the current directory. A folder that cannot be opened is reported
    // through error instead of an exception.
    std::filesystem::directory_iterator listing(folder.empty() ? std::filesystem::path(".") : FileSystemPath(folder),
                                                error);
    if (error) return false;
    for (const std::filesystem::directory_entry& entry : listing) {
        std::error_code ignored;
        // symlink_status looks at the link itself, so a link gets both flags false; so does an
        // entry whose status cannot be read.
        const std::filesystem::file_status status = entry.symlink_status(ignored);
        entries.push_back({Utf8Path(entry.path().filename()), std::filesystem::is_directory(status),
                           std::filesystem::is_regular_file(status)});
    }
    return true;
}

bool RemoveTree(const std::string& folder) {
    std::error_code error;
    // remove_all deletes a link without following it. A folder that is not there sets no error, so
    // the result is then true.
    std::filesystem::remove_all(FileSystemPath(folder), error);
    return !error;
}
