#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <deque>

#include "base/atomic_file.h"
#include "base/format.h"
#include "base/leftover_files.h"

using namespace kpx;

namespace {

#ifdef O_PATH
constexpr int kFolderFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif

std::string ErrorText(int error) { return std::strerror(error); }

class Descriptor {
public:
    Descriptor() = default;
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() { Reset(-1); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    void Reset(int fd) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }
    int Get() const { return fd_; }

private:
    int fd_ = -1;
};

// A name in an open folder; `path` spells the same place for messages and
// for the signal handler's list.
struct Place {
    Descriptor folder;
    std::string folderPath;  // with its separator, or "" for the current folder
    std::string name;
};

// Whether a link may be followed: as the kernel's rule for sticky folders
// has it, only one the caller or root made, in a folder where nobody else
// could have put or swapped it: owned by the caller or root, and written by
// nobody else unless the sticky bit keeps each entry its owner's.
bool LinkTrusted(const struct stat& link, const struct stat& folder) {
    const uid_t caller = ::geteuid();
    if (link.st_uid != caller && link.st_uid != 0) return false;
    if (folder.st_uid != caller && folder.st_uid != 0) return false;
    const bool othersWrite = (folder.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    return !othersWrite || (folder.st_mode & S_ISVTX) != 0;
}

void SplitInto(const std::string& path, std::deque<std::string>& parts, bool atFront) {
    std::deque<std::string> split;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        if (end > start) split.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    if (atFront)
        parts.insert(parts.begin(), split.begin(), split.end());
    else
        parts.insert(parts.end(), split.begin(), split.end());
}

// Walks path from the root (or the current folder) one name at a time,
// opening each folder without following a link, and follows a link only
// when LinkTrusted; the kernel's own protection is not relied upon (many
// containers and older systems switch it off). named: the folder that holds
// path's own last name, and that name; target: where a write lands, through
// the trusted links of the last name (the same place when it is none).
// info: the target's status (st_mode 0 when it does not exist yet).
bool WalkTo(const std::string& path, Place& named, Place& target, struct stat& info, std::string& reason) {
    constexpr int kMaxLinks = 40;  // as the kernel's own limit
    const bool absolute = path.front() == '/';
    Place here;
    here.folder.Reset(::open(absolute ? "/" : ".", kFolderFlags));
    here.folderPath = absolute ? "/" : "";
    if (here.folder.Get() < 0) {
        reason = ErrorText(errno);
        return false;
    }
    std::deque<std::string> parts;
    SplitInto(path, parts, false);
    if (parts.empty()) {
        reason = ErrorText(EISDIR);
        return false;
    }
    bool namedSeen = false;
    for (int links = 0; !parts.empty();) {
        const std::string name = parts.front();
        parts.pop_front();
        const bool last = parts.empty();
        if (last && !namedSeen) {
            namedSeen = true;
            named.folder.Reset(::fcntl(here.folder.Get(), F_DUPFD_CLOEXEC, 0));
            named.folderPath = here.folderPath;
            named.name = name;
        }
        const std::string spelled = here.folderPath + name;
        if (name == ".") {
            if (!last) continue;
            reason = ErrorText(EISDIR);
            return false;
        }
        struct stat entry {};
        if (::fstatat(here.folder.Get(), name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT && last) {
                info = {};
                target.folder.Reset(here.folder.Get() >= 0 ? ::fcntl(here.folder.Get(), F_DUPFD_CLOEXEC, 0) : -1);
                target.folderPath = here.folderPath;
                target.name = name;
                return true;  // a new file (its folder is checked by the create)
            }
            reason = spelled + ": " + ErrorText(errno);
            return false;
        }
        if (S_ISLNK(entry.st_mode)) {
            struct stat folder {};
            if (::fstat(here.folder.Get(), &folder) != 0 || !LinkTrusted(entry, folder)) {
                reason = spelled + " is a link another account made or could change; it is not followed";
                return false;
            }
            if (++links > kMaxLinks) {
                reason = ErrorText(ELOOP);
                return false;
            }
            std::string link(PATH_MAX, '\0');
            const ssize_t size = ::readlinkat(here.folder.Get(), name.c_str(), link.data(), link.size());
            if (size <= 0 || static_cast<size_t>(size) >= link.size()) {
                reason = spelled + ": " + ErrorText(size < 0 ? errno : ENAMETOOLONG);
                return false;
            }
            link.resize(static_cast<size_t>(size));
            if (link.front() == '/') {
                here.folder.Reset(::open("/", kFolderFlags));
                here.folderPath = "/";
            }
            SplitInto(link, parts, true);
            if (parts.empty()) parts.push_back(".");  // a link to "/" names a folder
            continue;
        }
        if (last) {
            if (S_ISDIR(entry.st_mode)) {
                reason = ErrorText(EISDIR);
                return false;
            }
            if (!S_ISREG(entry.st_mode)) {
                reason = "Not a regular file";
                return false;
            }
            info = entry;
            target.folder.Reset(::fcntl(here.folder.Get(), F_DUPFD_CLOEXEC, 0));
            target.folderPath = here.folderPath;
            target.name = name;
            return true;
        }
        if (!S_ISDIR(entry.st_mode)) {
            reason = spelled + ": " + ErrorText(ENOTDIR);
            return false;
        }
        // ".." leaves by the folder's own parent, as the kernel would.
        const int next = ::openat(here.folder.Get(), name.c_str(), kFolderFlags | O_NOFOLLOW);
        if (next < 0) {
            reason = spelled + ": " + ErrorText(errno);
            return false;
        }
        here.folder.Reset(next);
        here.folderPath = spelled + "/";
    }
    reason = ErrorText(EISDIR);
    return false;
}

// Where a write to path lands and the mode a replaced file keeps (0 for a
// new name); false with the reason when it may not be written.
bool ReplaceableTarget(const std::string& path, Place& named, Place& target, mode_t& mode, std::string& reason) {
    mode = 0;
    struct stat info {};
    if (!WalkTo(path, named, target, info, reason)) return false;
    if (info.st_mode == 0) return true;  // a new file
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

// Makes a new temporary file of our naming in place's folder, listed for
// the signal handler. -1 with errno set when none could be made.
int CreateTemporary(const Place& place, std::string& temporaryName, ScopedLeftover& listed) {
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporaryName = AtomicLeftoverName(CurrentProcessId(), attempt);
        // Listed before it is made: a signal between the two would leave it.
        listed.Relist(place.folderPath + temporaryName);
        // O_EXCL: never follows a link planted under the temporary name,
        // and the mode honours the umask as a plain create does.
        fd = ::openat(place.folder.Get(), temporaryName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        const int error = errno;
        listed.Unlist();  // not ours to remove: another run's file of that name
        errno = error;
    }
    return fd;
}

// Writes the temporary file in place's folder; false with errno set, the
// file removed.
bool WriteTemporary(const Place& place, const std::string& temporaryName, int fd, mode_t keptMode,
                    std::span<const uint8_t> bytes) {
    // A private file stays private when it is replaced.
    bool ok = (keptMode == 0 || ::fchmod(fd, keptMode) == 0) && WriteAll(fd, bytes) && ::fsync(fd) == 0;
    int error = errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        ::unlinkat(place.folder.Get(), temporaryName.c_str(), 0);
        errno = error;
    }
    return ok;
}

}  // namespace

bool WriteFileAtomically(const std::string& path, std::span<const uint8_t> bytes, std::string& reason) {
    if (path.empty() || path.back() == '/') {
        reason = "no file name";
        return false;
    }
    Place named;
    Place target;
    mode_t keptMode = 0;
    if (!ReplaceableTarget(path, named, target, keptMode, reason)) return false;
    // The temporary file lies beside the name the operator gave, never in
    // a folder a link chose; only when the link's target is on another file
    // system, where no rename reaches, is it made beside the target.
    for (const Place* beside : {&named, &target}) {
        ScopedLeftover listed;
        std::string temporaryName;
        const int fd = CreateTemporary(*beside, temporaryName, listed);
        if (fd < 0 || !WriteTemporary(*beside, temporaryName, fd, keptMode, bytes)) {
            reason = ErrorText(errno);
            return false;
        }
        if (::renameat(beside->folder.Get(), temporaryName.c_str(), target.folder.Get(), target.name.c_str()) == 0)
            return true;
        const int error = errno;
        ::unlinkat(beside->folder.Get(), temporaryName.c_str(), 0);
        if (error != EXDEV || beside == &target) {
            reason = ErrorText(error);
            return false;
        }
    }
    return false;
}

bool CheckFileTarget(const std::string& path, std::string& reason) {
    if (path.empty() || path.back() == '/') {
        reason = "no file name";
        return false;
    }
    Place named;
    Place target;
    mode_t mode = 0;
    return ReplaceableTarget(path, named, target, mode, reason);
}

bool MoveFileOver(const std::string& from, const std::string& to, std::string& reason) {
    if (::rename(from.c_str(), to.c_str()) == 0) return true;
    reason = ErrorText(errno);
    return false;
}
