#pragma once
// Marks a device as held by this program across processes. Held = in use;
// the lock goes away when the holder exits or crashes. On POSIX a per-user
// flock()ed file named after the device id (auto_lock_posix.cpp); on Windows
// a handle of the named mutex "Local\" + device id, the convention every
// program for these instruments follows (auto_lock_windows.cpp).

#include <cstdint>
#include <string>

class CAutoLock {
public:
    // Tries to take the lock for the device id; Held() tells whether it did.
    explicit CAutoLock(const std::string& deviceId);
    virtual ~CAutoLock();
    CAutoLock(const CAutoLock&) = delete;
    CAutoLock& operator=(const CAutoLock&) = delete;

    bool Held() const { return lock_ != kNotHeld; }
    // Held, and on the file other programs would lock now. A lock folder
    // removed under us (a runtime folder cleaned when its session ends)
    // leaves the lock on a file nobody looks at any more: the device then
    // looks free to everyone else.
    bool StillMarks() const;
    // Not held because the lock file itself could not be opened (another
    // account's file of the wrong mode, say): what stands in the way, with
    // the file's owner and mode, for a message in place of "in use". Empty
    // when the lock is held or held elsewhere.
    const std::string& Problem() const { return problem_; }
    // Writes who holds it (this program, its process id and account) where
    // LockHolderText reads it: for a holder that keeps the lock, never for a
    // look whether it is free.
    void NameHolder() const;

private:
    static constexpr intptr_t kNotHeld = -1;
    intptr_t lock_ = kNotHeld;  // the locked file's descriptor, or the mutex handle on Windows
    std::string path_;          // the lock file (POSIX)
    std::string problem_;
};

// Where the lock files live. Every process on the bench must find the same
// folder, so it follows from the build and the environment alone, never
// from what happens to be on disk: the bench's folder when there is one
// (base/bench_folders.h: /run/kpx when installed, KPX_LOCK_DIR), else the
// account's own, $XDG_RUNTIME_DIR/kpx, else the folder
// .local/state/kpxconfig/locks in the home folder ($HOME, else the account's).
// A folder anybody can write, such as /tmp, is never used: another user
// could make the folder there first.
struct LockFolderLocation {
    std::string path;  // empty when there is neither a runtime nor a home folder
    std::string base;  // must exist; the folders from it down to path are made private to this user
    bool shared = false;  // the bench's: root's or ours, its group may lock
};
LockFolderLocation LocateLockFolder();
std::string LockFolderPath();

// Whether locks can be taken in the lock folder (creating it when missing).
// When not, no lock is ever held and every device counts as in use; problem
// then says why: the system's error text, "owned by another user",
// "writable by others", or that neither folder is set.
bool LockFolderUsable(std::string& problem);

// Who holds the device's lock, as its holder wrote it when it took the lock:
// "kpxupdate (process 4242, account line)"; empty when that cannot be told
// (no such text, a holder that has ended, or a platform whose lock carries
// none).
std::string LockHolderText(const std::string& deviceId);

// The lock file's name for a device id: every character outside
// [A-Za-z0-9_-] is escaped as %XX, so no id can name another folder.
std::string LockFileName(const std::string& deviceId);
