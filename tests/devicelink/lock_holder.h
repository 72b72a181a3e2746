#pragma once
// A second process that holds the lock of a device id until told to let go:
// the in-use test must see a lock of another program, not only our own.

#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "devicelink/auto_lock.h"

class LockHolderProcess {
public:
    explicit LockHolderProcess(const std::string& deviceId) {
        int toParent[2];
        int toChild[2];
        if (pipe(toParent) != 0 || pipe(toChild) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            close(toParent[0]);
            close(toChild[1]);
            CAutoLock lock(deviceId);
            const char held = lock.Held() ? 'H' : 'N';
            (void)!write(toParent[1], &held, 1);
            char ignored;
            (void)!read(toChild[0], &ignored, 1);  // until the parent writes or exits
            _exit(0);
        }
        close(toParent[1]);
        close(toChild[0]);
        release_ = toChild[1];
        char held = 'N';
        if (pid_ > 0 && read(toParent[0], &held, 1) == 1) holding_ = held == 'H';
        close(toParent[0]);
    }
    ~LockHolderProcess() { Release(); }
    LockHolderProcess(const LockHolderProcess&) = delete;
    LockHolderProcess& operator=(const LockHolderProcess&) = delete;

    bool Holding() const { return holding_; }

    void Release() {
        if (release_ >= 0) {
            (void)!write(release_, "x", 1);
            close(release_);
            release_ = -1;
        }
        if (pid_ > 0) {
            int status = 0;
            waitpid(pid_, &status, 0);
            pid_ = -1;
        }
        holding_ = false;
    }

private:
    pid_t pid_ = -1;
    int release_ = -1;
    bool holding_ = false;
};
