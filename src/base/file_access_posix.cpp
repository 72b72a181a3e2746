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
