#pragma once
// Files a command is still making that must not outlive it: the temporary
// file of an atomic write (".kpx-export-PID-N.tmp" beside its target) and
// the folder a support bundle is gathered in ("kpx-bundle-PID-XXXXXX" in the
// temporary folder). Both names carry the process id, so what a process
// killed outright left behind is known for stale once that process is gone.
//
// A ScopedLeftover lists a path while it lives. After
// RemoveLeftoversOnSignals, SIGINT, SIGTERM and SIGHUP (on Windows the
// console's Ctrl-C, Ctrl-Break and close) first remove every listed path,
// newest first (the files in a folder before the folder), and then end the
// process as they would have. The list is fixed storage that the handler
// reads without locking or allocating.

#include <cstdint>
#include <string>

namespace kpx::leftover {
constexpr char kAtomicPrefix[] = ".kpx-export-";
constexpr char kAtomicSuffix[] = ".tmp";
constexpr char kBundlePrefix[] = "kpx-bundle-";
constexpr int kSlots = 32;
constexpr size_t kMaxPath = 4096;
}  // namespace kpx::leftover

class ScopedLeftover {
public:
    // A path too long for the list, or a full list, is not listed: the sweep
    // of the next run still finds it.
    explicit ScopedLeftover(const std::string& path);
    // Lists nothing until Relist.
    ScopedLeftover() = default;
    ~ScopedLeftover();
    // Lists `path` in place of what it listed: a name is listed before the
    // file or folder is made, and each attempt at a free name lists its own.
    void Relist(const std::string& path);
    // Lists nothing any more (a name found taken is another run's).
    void Unlist();
    ScopedLeftover(const ScopedLeftover&) = delete;
    ScopedLeftover& operator=(const ScopedLeftover&) = delete;

private:
    void List(const std::string& path);

    int slot_ = -1;
};

// Installs the handlers for the rest of the process; a signal inherited as
// ignored (nohup) stays ignored.
void RemoveLeftoversOnSignals();

// Removes from `folder` what processes of this program that no longer run
// left there: regular files named kAtomicPrefix PID "-" N kAtomicSuffix and
// folders named kBundlePrefix PID "-" and six characters. Nothing else is
// touched, however alike its name.
void SweepStaleLeftovers(const std::string& folder);

// This process's id, as the names above carry it.
int64_t CurrentProcessId();

// Platform parts (leftover_files_PLATFORM.cpp).
bool ProcessRunning(int64_t pid);
// Removes a file or an empty folder; called from the signal handler.
void RemoveLeftoverNow(const char* path);
// Removes every listed path, newest first; safe in a signal handler.
void RemoveListedLeftovers();
