#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>

#include "base/leftover_files.h"

namespace {

void RemoveThenEnd(int signal) {
    RemoveListedLeftovers();
    // SA_RESETHAND has put the default action back: the signal raised again
    // ends the process as if nobody had caught it, once this handler returns.
    ::raise(signal);
}

}  // namespace

void RemoveLeftoversOnSignals() {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction previous {};
        if (::sigaction(signal, nullptr, &previous) != 0 || previous.sa_handler == SIG_IGN) continue;
        struct sigaction action {};
        action.sa_handler = RemoveThenEnd;
        action.sa_flags = SA_RESETHAND;
        sigemptyset(&action.sa_mask);
        ::sigaction(signal, &action, nullptr);
    }
}

int64_t CurrentProcessId() { return static_cast<int64_t>(::getpid()); }

bool ProcessRunning(int64_t pid) {
    // EPERM: it runs, under another account.
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

void RemoveLeftoverNow(const char* path) {
    if (::unlink(path) != 0) ::rmdir(path);
}

std::string BootId() {
    std::ifstream file("/proc/sys/kernel/random/boot_id");
    std::string id;
    std::getline(file, id);
    return id;
}

bool OwnedByCaller(const std::string& path, bool orSystem) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && (info.st_uid == ::geteuid() || (orSystem && info.st_uid == 0));
}
