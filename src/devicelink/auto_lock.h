#pragma once
// Marks a device as held by this program across processes: a per-user
// flock()ed file named after the device id. Held = in use; the lock goes away
// when the holder exits or crashes.

#include <string>

class CAutoLock {
public:
    // Tries to take the lock for the device id; Held() tells whether it did.
    explicit CAutoLock(const std::string& deviceId);
    virtual ~CAutoLock();
    CAutoLock(const CAutoLock&) = delete;
    CAutoLock& operator=(const CAutoLock&) = delete;

    bool Held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

// The folder of the lock files: $XDG_RUNTIME_DIR/kpx, else /tmp/kpx-<uid>.
std::string LockFolderPath();

// Whether locks can be taken in the lock folder (creating it when missing).
// When not, no lock is ever held and every device counts as in use; problem
// then says why: the system's error text, "owned by another user" or
// "writable by others".
bool LockFolderUsable(std::string& problem);

// The lock file's name for a device id: every character outside
// [A-Za-z0-9_-] is escaped as %XX, so no id can name another folder.
std::string LockFileName(const std::string& deviceId);
