#include "devicelink/auto_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "base/format.h"

namespace {

bool Unescaped(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

// Opens the lock folder, creating it private to this user. A folder that is
// not a real directory of ours, or that others may write to, is refused: in
// /tmp another user could have made it first and would control our locks.
// problem: why the folder was refused.
int OpenLockFolder(const std::string& folder, std::string& problem) {
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        problem = std::strerror(errno);
        return -1;
    }
    const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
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

std::string LockFolderPath() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && runtime[0] == '/') return std::string(runtime) + "/kpx";
    return Format("/tmp/kpx-%u", static_cast<unsigned>(geteuid()));
}

std::string LockFileName(const std::string& deviceId) {
    std::string name = "device-";
    for (char c : deviceId) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (Unescaped(byte))
            name.push_back(c);
        else
            name += Format("%%%02X", byte);
    }
    return name + ".lock";
}

bool LockFolderUsable(std::string& problem) {
    const int dir = OpenLockFolder(LockFolderPath(), problem);
    if (dir < 0) return false;
    close(dir);
    return true;
}

CAutoLock::CAutoLock(const std::string& deviceId) {
    std::string problem;
    const int dir = OpenLockFolder(LockFolderPath(), problem);
    if (dir < 0) return;
    const int fd = openat(dir, LockFileName(deviceId).c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    close(dir);
    if (fd < 0) return;
    // The file stays on disk: removing it would let a second holder lock a
    // new file of the same name while the first still holds the old one.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return;
    }
    fd_ = fd;
}

CAutoLock::~CAutoLock() {
    if (fd_ >= 0) close(fd_);
}
