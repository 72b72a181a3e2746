#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <signal.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/account.h"
#include "base/bench_folders.h"
#include "base/format.h"
#include "devicelink/auto_lock.h"

namespace {

constexpr char kNoFolder[] = "neither XDG_RUNTIME_DIR nor a home folder is set";
constexpr char kStateFolder[] = "/.local/state/kpxconfig/locks";

bool Absolute(const char* path) { return path && path[0] == '/'; }

std::string HomeFolder() {
    const char* home = std::getenv("HOME");
    if (Absolute(home)) return home;
    const long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && Absolute(found->pw_dir))
        return found->pw_dir;
    return {};
}

// Makes the folders below base down to path, each private to this user;
// folders already there are left as they are. False with errno set.
bool MakeFolders(const std::string& base, const std::string& path) {
    for (size_t end = path.find('/', base.size() + 1);; end = path.find('/', end + 1)) {
        const std::string folder = path.substr(0, end);
        if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
        if (end == std::string::npos) return true;
    }
}

// Whether the folder may hold locks: the account's own must be ours and
// written by nobody else; the bench's may be root's (the packages make it)
// and written by its group, but then only with the sticky bit, so that no
// member removes a lock file another holds. Whoever else could write it
// would control our locks.
bool LockFolderTrusted(const struct stat& info, bool shared, std::string& problem) {
    const bool ours = info.st_uid == geteuid() || (shared && info.st_uid == 0);
    if (!ours) {
        problem = "owned by another user";
        return false;
    }
    const bool groupMayWrite = (info.st_mode & S_IWGRP) != 0;
    if ((info.st_mode & S_IWOTH) != 0 || (groupMayWrite && !(shared && (info.st_mode & S_ISVTX) != 0))) {
        problem = "writable by others";
        return false;
    }
    return true;
}

// Opens the lock folder, creating the account's own private to this user
// (the bench's is made by the packages, or by whoever names it, from its
// parent). A folder that is not a real directory is refused.
// problem: why the folder was refused.
int OpenLockFolder(const LockFolderLocation& location, std::string& problem) {
    if (location.path.empty()) {
        problem = kNoFolder;
        return -1;
    }
    if (!MakeFolders(location.base, location.path)) {
        problem = std::strerror(errno);
        return -1;
    }
    const int dir = open(location.path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir < 0) {
        problem = std::strerror(errno);
        return -1;
    }
    struct stat info {};
    if (fstat(dir, &info) != 0) {
        problem = std::strerror(errno);
    } else if (LockFolderTrusted(info, location.shared, problem)) {
        return dir;
    }
    close(dir);
    return -1;
}

// The account's name, or its number when it has none.
std::string AccountOf(uid_t uid) {
    const long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name)
        return found->pw_name;
    return "uid " + std::to_string(uid);
}

// Why the lock file could not be opened, naming its owner and mode: a
// member of the bench's group who made it unreadable is found that way.
std::string UnopenableLockText(int dir, const std::string& path, int error) {
    std::string text = "its lock file " + path + " cannot be opened (" +
                       (error == EINVAL ? std::string("not a regular file") : std::strerror(error));
    struct stat info {};
    if (fstatat(dir, path.substr(path.rfind('/') + 1).c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
        text += "; owner " + AccountOf(info.st_uid) + Format(", mode %04o", static_cast<unsigned>(info.st_mode & 07777));
        if (S_ISLNK(info.st_mode)) text += ", a link";
    }
    return text + ")";
}

// Who holds the lock, for whoever finds it held: this program's name,
// process id and account, in the lock file itself. A file another account
// made may not be ours to write; its text then names a process that has
// ended, which the reader checks.
void WriteHolder(const std::string& path, int lockFd) {
    const int fd = open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return;
    struct stat written {};
    struct stat locked {};
    if (fstat(fd, &written) == 0 && fstat(lockFd, &locked) == 0 && S_ISREG(written.st_mode) &&
        written.st_dev == locked.st_dev && written.st_ino == locked.st_ino) {
        std::string account = AccountName();
        if (account.empty()) account = std::to_string(geteuid());
        const std::string text =
            Format("%s %ld %s\n", program_invocation_short_name, static_cast<long>(getpid()), account.c_str());
        // Over the old text, then cut to length: a reader never finds it
        // empty in between.
        if (pwrite(fd, text.data(), text.size(), 0) == static_cast<ssize_t>(text.size())) {
            [[maybe_unused]] const int cut = ftruncate(fd, static_cast<off_t>(text.size()));
        }
    }
    close(fd);
}

// A name as the holder wrote it, kept to the characters a name has: the
// file is anybody's in the bench's group to write.
bool PlainName(const std::string& text) {
    if (text.empty()) return false;
    for (const char c : text)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '_' && c != '-') return false;
    return true;
}

}  // namespace

std::string LockHolderText(const std::string& deviceId) {
    const std::string folder = LockFolderPath();
    if (folder.empty()) return {};
    const int fd = open((folder + "/" + LockFileName(deviceId)).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return {};
    char buffer[160] = {};
    const ssize_t size = read(fd, buffer, sizeof buffer - 1);
    close(fd);
    if (size <= 0) return {};
    char program[64] = {};
    char account[64] = {};
    long pid = 0;
    if (std::sscanf(buffer, "%63s %ld %63s", program, &pid, account) != 3 || pid <= 0) return {};
    if (!PlainName(program) || !PlainName(account)) return {};
    // The text of a holder that has ended names nobody.
    if (kill(static_cast<pid_t>(pid), 0) != 0 && errno != EPERM) return {};
    return Format("%s (process %ld, account %s)", program, pid, account);
}

LockFolderLocation LocateLockFolder() {
    // The bench's folder is made, when missing, from the root down: it is
    // named by the installation or on purpose, never found by looking.
    if (const std::string bench = BenchLockFolder(); !bench.empty()) return {bench, "", true};
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (Absolute(runtime)) return {std::string(runtime) + "/kpx", runtime, false};
    const std::string home = HomeFolder();
    if (home.empty()) return {};
    return {home + kStateFolder, home, false};
}

std::string LockFolderPath() { return LocateLockFolder().path; }

bool LockFolderUsable(std::string& problem) {
    const int dir = OpenLockFolder(LocateLockFolder(), problem);
    if (dir < 0) return false;
    close(dir);
    return true;
}

CAutoLock::CAutoLock(const std::string& deviceId) {
    const LockFolderLocation location = LocateLockFolder();
    std::string problem;
    const int dir = OpenLockFolder(location, problem);
    if (dir < 0) return;
    const std::string name = LockFileName(deviceId);
    // Read-only is all flock needs; in the bench's folder every member of
    // its group can then take a lock on a file another made (the folder
    // gives it its group). O_NONBLOCK: a FIFO planted under the name would
    // hold the open, and every program on the bench with it, until somebody
    // opened its other end; it is refused below instead.
    int fd = openat(dir, name.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                    location.shared ? 0640 : 0600);
    int error = errno;
    if (struct stat info {}; fd >= 0 && (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))) {
        close(fd);
        fd = -1;
        error = EINVAL;
    }
    if (fd < 0) {
        problem_ = UnopenableLockText(dir, location.path + "/" + name, error);
        close(dir);
        return;
    }
    close(dir);
    // The file stays on disk: removing it would let a second holder lock a
    // new file of the same name while the first still holds the old one.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return;
    }
    lock_ = fd;
    path_ = location.path + "/" + name;
}

CAutoLock::~CAutoLock() {
    if (lock_ >= 0) close(static_cast<int>(lock_));
}

void CAutoLock::NameHolder() const {
    if (lock_ >= 0) WriteHolder(path_, static_cast<int>(lock_));
}

bool CAutoLock::StillMarks() const {
    if (lock_ < 0) return false;
    struct stat held {};
    struct stat named {};
    return fstat(static_cast<int>(lock_), &held) == 0 && lstat(path_.c_str(), &named) == 0 &&
           held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}
