#pragma once
// Files a command is still making that must not outlive it: the temporary
// file of an atomic write (".kpx-export-MARK-PID-N.tmp" beside its target)
// and the folder a support bundle is gathered in
// ("kpx-bundle-MARK-PID-NNNNNN" in the temporary folder). Both names carry
// the process id and the mark of this host and boot, so what a process
// killed outright left behind is known for stale once that process is gone;
// a process id from another host (a container sharing the folder) or an
// earlier boot says nothing about a process here, and such a name is left.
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

// The names above for a process and an attempt at a free name.
std::string AtomicLeftoverName(int64_t pid, int attempt);
std::string BundleLeftoverName(int64_t pid, int attempt);

// Removes from `folder` what processes of this program that no longer run
// left there: regular files named kAtomicPrefix MARK "-" PID "-" N
// kAtomicSuffix and folders named kBundlePrefix MARK "-" PID "-" and six
// characters, owned by the account that runs this, with this host's and
// boot's mark. Nothing else is touched, however alike its name: in a shared
// folder another account's name of ours is its own business, and a link is
// never followed.
void SweepStaleLeftovers(const std::string& folder);

// This process's id, as the names above carry it.
int64_t CurrentProcessId();

// Sixteen hex digits that differ between hosts and between boots of one.
std::string HostBootMark();

// Platform parts (leftover_files_PLATFORM.cpp).
bool ProcessRunning(int64_t pid);
// What tells this boot from another (the kernel's boot id); empty when the
// system cannot tell.
std::string BootId();
// Whether the entry itself (never a link's target) belongs to the account
// that runs this; with orSystem, root's (the administrators' or the
// system's on Windows) counts too.
bool OwnedByCaller(const std::string& path, bool orSystem = false);
// Removes a file or an empty folder; called from the signal handler.
void RemoveLeftoverNow(const char* path);
// Removes every listed path, newest first; safe in a signal handler.
void RemoveListedLeftovers();
