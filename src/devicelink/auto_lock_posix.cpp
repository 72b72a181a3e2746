#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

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

// Opens the lock folder, creating it private to this user. A folder that is
// not a real directory of ours, or that others may write to, is refused:
// whoever could make or write it would control our locks.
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
    } else if (info.st_uid != geteuid()) {
        problem = "owned by another user";
    } else if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        problem = "writable by others";
    } else {
        return dir;
    }
    close(dir);
    return -1;
}

}  // namespace

LockFolderLocation LocateLockFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (Absolute(runtime)) return {std::string(runtime) + "/kpx", runtime};
    const std::string home = HomeFolder();
    if (home.empty()) return {};
    return {home + kStateFolder, home};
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
    const int fd = openat(dir, name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    close(dir);
    if (fd < 0) return;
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

bool CAutoLock::StillMarks() const {
    if (lock_ < 0) return false;
    struct stat held {};
    struct stat named {};
    return fstat(static_cast<int>(lock_), &held) == 0 && lstat(path_.c_str(), &named) == 0 &&
           held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}
