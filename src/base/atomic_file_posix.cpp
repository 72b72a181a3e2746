#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "base/atomic_file.h"
#include "base/format.h"
#include "base/leftover_files.h"

using namespace kpx;

namespace {

std::string ErrorText(int error) { return std::strerror(error); }

// The folder part of path, with its separator, or "" for a bare name.
std::string FolderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The file a write to path would reach: through any chain of symbolic links
// to the final target, so the link stays a link and its target gets the new
// contents. False with the reason when that target exists and is not a
// regular file: renaming over a device, FIFO or folder would replace it.
bool ResolveTarget(const std::string& path, std::string& target, std::string& reason) {
    constexpr int kMaxLinks = 40;  // as the kernel's own limit
    target = path;
    for (int links = 0;; ++links) {
        struct stat info {};
        if (::lstat(target.c_str(), &info) != 0) {
            if (errno == ENOENT) return true;  // a new file (its folder is checked by the create)
            reason = ErrorText(errno);
            return false;
        }
        if (S_ISREG(info.st_mode)) return true;
        if (S_ISDIR(info.st_mode)) {
            reason = ErrorText(EISDIR);
            return false;
        }
        if (!S_ISLNK(info.st_mode)) {
            reason = "Not a regular file";
            return false;
        }
        if (links == kMaxLinks) {
            reason = ErrorText(ELOOP);
            return false;
        }
        std::string link(PATH_MAX, '\0');
        const ssize_t size = ::readlink(target.c_str(), link.data(), link.size());
        if (size < 0 || static_cast<size_t>(size) >= link.size()) {
            reason = ErrorText(size < 0 ? errno : ENAMETOOLONG);
            return false;
        }
        link.resize(static_cast<size_t>(size));
        // A relative link is relative to the folder that holds it.
        target = !link.empty() && link.front() == '/' ? link : FolderOf(target) + link;
    }
}

// Through links to the file a write would reach, and that file's mode
// bits when it exists (0 for a new name).
bool ReplaceableTarget(const std::string& path, std::string& target, mode_t& mode, std::string& reason) {
    mode = 0;
    if (!ResolveTarget(path, target, reason)) return false;
    struct stat info {};
    if (::stat(target.c_str(), &info) != 0) return true;  // a new file
    if ((info.st_mode & S_IWUSR) == 0) {
        reason = kReadOnlyReason;
        return false;
    }
    mode = info.st_mode & 0777;
    return true;
}

bool WriteAll(int fd, std::span<const uint8_t> bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes = bytes.subspan(static_cast<size_t>(written));
    }
    return true;
}

}  // namespace

bool WriteFileAtomically(const std::string& path, std::span<const uint8_t> bytes, std::string& reason) {
    if (path.empty() || path.back() == '/') {
        reason = "no file name";
        return false;
    }
    std::string target;
    mode_t keptMode = 0;
    if (!ReplaceableTarget(path, target, keptMode, reason)) return false;
    // O_EXCL with a name of our own: never follows a link planted under the
    // temporary name, and the mode honours the umask as a plain create does.
    std::string temporary;
    int fd = -1;
    // Listed before it is made: a signal between the two would leave it.
    // The name carries this process's id, so what it lists is its own.
    ScopedLeftover listed;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary = FolderOf(target) + Format("%s%d-%d%s", leftover::kAtomicPrefix, static_cast<int>(::getpid()),
                                              attempt, leftover::kAtomicSuffix);
        listed.Relist(temporary);
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        const int error = errno;
        // Not ours to remove: another run's file of that name.
        listed.Unlist();
        reason = ErrorText(error);
        return false;
    }
    // A private file stays private when it is replaced.
    bool ok = (keptMode == 0 || ::fchmod(fd, keptMode) == 0) && WriteAll(fd, bytes) && ::fsync(fd) == 0;
    int error = errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (ok && ::rename(temporary.c_str(), target.c_str()) != 0) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        ::unlink(temporary.c_str());
        reason = ErrorText(error);
    }
    return ok;
}

bool CheckFileTarget(const std::string& path, std::string& reason) {
    std::string target;
    mode_t mode = 0;
    return ReplaceableTarget(path, target, mode, reason);
}

bool MoveFileOver(const std::string& from, const std::string& to, std::string& reason) {
    if (::rename(from.c_str(), to.c_str()) == 0) return true;
    reason = ErrorText(errno);
    return false;
}
