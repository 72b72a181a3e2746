#pragma once
// Another program that wants the device: a second process that, each time it
// is asked, tries the device's lock in the test's lock folder. TryOnce takes
// it and lets go at once (an attempt to open the device); TakeAndKeep keeps
// it until the contender ends. Start it before this process locks anything:
// it closes what it inherits, so a lock of ours never counts as its own.

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>

#include "devicelink/auto_lock.h"

class LockContender {
public:
    explicit LockContender(const std::string& deviceId) {
        int toChild[2];
        int toParent[2];
        if (pipe(toChild) != 0) return;
        if (pipe(toParent) != 0) {
            close(toChild[0]);
            close(toChild[1]);
            return;
        }
        pid_ = fork();
        if (pid_ == 0) Serve(deviceId, toChild[0], toParent[1]);
        close(toChild[0]);
        close(toParent[1]);
        ask_ = toChild[1];
        answer_ = toParent[0];
    }
    ~LockContender() {
        if (ask_ >= 0) close(ask_);  // the child ends at the end of its input
        if (answer_ >= 0) close(answer_);
        if (pid_ > 0) waitpid(pid_, nullptr, 0);
    }
    LockContender(const LockContender&) = delete;
    LockContender& operator=(const LockContender&) = delete;

    // Safe from any thread.
    bool TryOnce() { return Ask('t'); }
    bool TakeAndKeep() { return Ask('k'); }

private:
    [[noreturn]] static void Serve(const std::string& deviceId, int commands, int answers) {
        const int limit = static_cast<int>(std::min<long>(sysconf(_SC_OPEN_MAX), 65536));
        for (int fd = 3; fd < limit; ++fd)
            if (fd != commands && fd != answers) close(fd);
        std::unique_ptr<CAutoLock> kept;
        char command = 0;
        while (read(commands, &command, 1) == 1) {
            auto lock = std::make_unique<CAutoLock>(deviceId);
            const char held = lock->Held() ? 'H' : 'N';
            if (command == 'k' && lock->Held()) kept = std::move(lock);
            lock.reset();
            if (write(answers, &held, 1) != 1) break;
        }
        _exit(0);
    }

    bool Ask(char command) {
        std::lock_guard lock(mutex_);
        char held = 'N';
        if (ask_ < 0 || write(ask_, &command, 1) != 1 || read(answer_, &held, 1) != 1) return false;
        return held == 'H';
    }

    std::mutex mutex_;
    pid_t pid_ = -1;
    int ask_ = -1;
    int answer_ = -1;
};
