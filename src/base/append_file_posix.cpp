#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <utility>

#include "base/append_file.h"
#include "base/file_open_flags.h"

namespace {

bool AppendLine(const std::string& path, std::string line, bool shared, std::string& error) {
    std::error_code ignored;
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    if (!std::filesystem::is_directory(folder, ignored)) {
        std::filesystem::create_directories(folder, ignored);
        ::chmod(folder.c_str(), 0700);
    }
    const mode_t mode = shared ? 0660 : 0600;
    const int fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | kOpenPrivate, mode);
    if (fd < 0) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    // The umask takes the group's write away from a journal this process
    // has just made; every account of the bench's group appends to it.
    if (struct stat made {}; shared && ::fstat(fd, &made) == 0 && made.st_uid == ::geteuid() &&
                             (made.st_mode & 0777) != mode)
        ::fchmod(fd, mode);
    struct stat status {};
    char last = '\n';
    if (::fstat(fd, &status) == 0 && status.st_size > 0 && ::pread(fd, &last, 1, status.st_size - 1) == 1 &&
        last != '\n')
        line = "\n" + line;
    // With O_APPEND the kernel puts the one write at the end in one piece.
    const ssize_t written = ::write(fd, line.data(), line.size());
    const int writeErrno = errno;
    const bool closed = ::close(fd) == 0;
    if (written != static_cast<ssize_t>(line.size()) || !closed) {
        error = path + ": " + (written < 0 ? std::strerror(writeErrno) : "the line was not written whole");
        return false;
    }
    return true;
}

}  // namespace

bool AppendLineToPrivateFile(const std::string& path, std::string line, std::string& error) {
    return AppendLine(path, std::move(line), false, error);
}

bool AppendLineToSharedFile(const std::string& path, std::string line, std::string& error) {
    return AppendLine(path, std::move(line), true, error);
}
