#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <utility>

#include "base/append_file.h"

namespace {

// Opens the journal for appending: made with the mode when missing (created
// then true), else the file there, never through a link and never waiting
// on a FIFO. -1 with the reason.
int OpenJournal(const std::string& path, mode_t mode, bool& created, std::string& reason) {
    created = true;
    int fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0 && errno == EEXIST) {
        created = false;
        fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    }
    if (fd < 0) {
        reason = errno == ELOOP ? "is a link; refused" : std::strerror(errno);
        return -1;
    }
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        reason = std::strerror(errno);
    } else if (!S_ISREG(status.st_mode)) {
        reason = "is not a regular file; refused";
    } else if (status.st_uid != ::geteuid()) {
        reason = "belongs to another account; refused";
    } else if (!created && (status.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        reason = "can be written by other accounts; refused";
    } else {
        // The umask may have taken the group's read from a file just made.
        if (created && (status.st_mode & 0777) != mode) ::fchmod(fd, mode);
        return fd;
    }
    ::close(fd);
    return -1;
}

bool AppendLine(const std::string& path, std::string line, mode_t mode, std::string& error) {
    std::error_code ignored;
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    if (!std::filesystem::is_directory(folder, ignored)) {
        std::filesystem::create_directories(folder, ignored);
        ::chmod(folder.c_str(), 0700);
    }
    bool created = false;
    std::string reason;
    const int fd = OpenJournal(path, mode, created, reason);
    if (fd < 0) {
        error = path + ": " + reason;
        return false;
    }
    // The account's other processes append under the same lock, so the end
    // found here is where this line goes, and where a failed write is cut
    // back to.
    while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
    }
    struct stat status {};
    const bool sized = ::fstat(fd, &status) == 0;
    char last = '\n';
    if (sized && status.st_size > 0 && ::pread(fd, &last, 1, status.st_size - 1) == 1 && last != '\n')
        line = "\n" + line;
    ssize_t written = 0;
    int writeErrno = 0;
    while (static_cast<size_t>(written) < line.size()) {
        const ssize_t now = ::write(fd, line.data() + written, line.size() - static_cast<size_t>(written));
        if (now < 0 && errno == EINTR) continue;
        if (now <= 0) {
            writeErrno = now < 0 ? errno : ENOSPC;
            break;
        }
        written += now;
    }
    const bool whole = static_cast<size_t>(written) == line.size();
    // A line written in part would read as a damaged record: take it back.
    if (!whole && written > 0 && sized) (void)::ftruncate(fd, status.st_size);
    const bool closed = ::close(fd) == 0;
    if (!whole || !closed) {
        error = path + ": " + (whole ? std::strerror(errno) : std::strerror(writeErrno)) +
                "; the line was not written";
        return false;
    }
    return true;
}

}  // namespace

bool AppendLineToPrivateFile(const std::string& path, std::string line, std::string& error) {
    return AppendLine(path, std::move(line), 0600, error);
}

bool AppendLineToSharedFile(const std::string& path, std::string line, std::string& error) {
    return AppendLine(path, std::move(line), 0640, error);
}
