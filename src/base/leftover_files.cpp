/*
 * Keeps a fixed table of paths that belong to unfinished work, and cleans up after processes that
 * are gone. A ScopedLeftover claims a slot and gives it back; dropping a listing deletes nothing
 * on disk. RemoveListedLeftovers walks the table from the newest listing to the oldest and leaves
 * the slots as they are. The sweep has only names to go by: OwnerOf takes apart what
 * AtomicLeftoverName and BundleLeftoverName put together, so the form of a name must change in all
 * three at once.
 */
#include "base/leftover_files.h"

#include <atomic>
#include <cstring>
#include <string_view>

#include "base/account.h"
#include "base/file_access.h"
#include "base/format.h"

namespace {

// used claims the slot; path holds a terminated string that counts only while the slot's entry in
// order is not 0.
struct Slot {
    std::atomic<bool> used{false};
    char path[kpx::leftover::kMaxPath] = {};
};

Slot slots[kpx::leftover::kSlots];
// Order of listing, so the handler removes newer paths (files inside a
// listed folder) before older ones.
std::atomic<uint64_t> listed{0};
// 0 means the handler must skip the slot. Real numbers start at 1, since listed is raised before
// it is stored.
uint64_t order[kpx::leftover::kSlots] = {};

static_assert(std::atomic<bool>::is_always_lock_free, "read by a signal handler");

bool AllDigits(std::string_view text) {
    // Eighteen digits stay below the int64_t limit of about 9.2e18, so std::stoll in OwnerOf
    // cannot overflow and throw.
    if (text.empty() || text.size() > 18) return false;
    for (const char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

// The process id a name of ours carries, or -1 for any other name and for
// one of another host or boot.
int64_t OwnerOf(std::string_view name, bool isFolder, const std::string& mark) {
    using namespace kpx::leftover;
    // After prefix, suffix and mark are cut off, an atomic name leaves for example "4711-0": the
    // dash is at 4, "0" must be digits, and 4711 is the process id. A bundle name leaves
    // "4711-000003", where 11 - 4 - 1 gives the six characters required after the dash.
    std::string_view rest;
    if (!isFolder && name.starts_with(kAtomicPrefix) && name.ends_with(kAtomicSuffix)) {
        rest = name.substr(std::strlen(kAtomicPrefix));
        rest.remove_suffix(std::strlen(kAtomicSuffix));
        if (!rest.starts_with(mark + "-")) return -1;
        rest.remove_prefix(mark.size() + 1);
        const size_t dash = rest.find('-');
        if (dash == std::string_view::npos || !AllDigits(rest.substr(dash + 1))) return -1;
        rest = rest.substr(0, dash);
    } else if (isFolder && name.starts_with(kBundlePrefix)) {
        rest = name.substr(std::strlen(kBundlePrefix));
        if (!rest.starts_with(mark + "-")) return -1;
        rest.remove_prefix(mark.size() + 1);
        const size_t dash = rest.find('-');
        if (dash == std::string_view::npos || rest.size() - dash - 1 != 6) return -1;
        rest = rest.substr(0, dash);
    } else {
        return -1;
    }
    if (!AllDigits(rest)) return -1;
    return std::stoll(std::string(rest));
}

}  // namespace

ScopedLeftover::ScopedLeftover(const std::string& path) { List(path); }

void ScopedLeftover::Relist(const std::string& path) {
    Unlist();
    List(path);
}

// Expects slot_ to be -1, as Relist ensures; otherwise the slot held before would stay taken. When
// the path is too long or no slot is free, slot_ remains -1 and Unlist has nothing to do.
void ScopedLeftover::List(const std::string& path) {
    if (path.size() >= kpx::leftover::kMaxPath) return;
    for (int i = 0; i < kpx::leftover::kSlots; ++i) {
        bool expected = false;
        // Taken before it is filled; the handler looks only at slots whose
        // order is set, which happens last.
        if (!slots[i].used.compare_exchange_strong(expected, true)) continue;
        order[i] = 0;
        std::memcpy(slots[i].path, path.c_str(), path.size() + 1);
        // Keeps the compiler from storing the order before the path is copied; a signal arriving
        // in between would otherwise make the handler read a half-written path.
        std::atomic_signal_fence(std::memory_order_seq_cst);
        order[i] = ++listed;
        slot_ = i;
        return;
    }
}

ScopedLeftover::~ScopedLeftover() { Unlist(); }

void ScopedLeftover::Unlist() {
    if (slot_ < 0) return;
    // The reverse of List: the order is cleared before the slot is released, so the handler has
    // stopped looking at the path by the time another listing can overwrite it.
    order[slot_] = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    slots[slot_].used.store(false);
    slot_ = -1;
}

void RemoveListedLeftovers() {
    // below drops to the order just handled, so each round finds the next older listing without
    // changing the table: orders 3, 7 and 5 are removed as 7, 5, 3. A path that cannot be removed
    // is tried once and does not hold up the rest.
    uint64_t below = UINT64_MAX;
    while (true) {
        int newest = -1;
        for (int i = 0; i < kpx::leftover::kSlots; ++i) {
            if (!slots[i].used.load() || order[i] == 0 || order[i] >= below) continue;
            if (newest < 0 || order[i] > order[newest]) newest = i;
        }
        if (newest < 0) return;
        below = order[newest];
        RemoveLeftoverNow(slots[newest].path);
    }
}

std::string HostBootMark() {
    // FNV-1a: a mark, not a secret; the owner check is what keeps the
    // sweep to our own files.
    uint64_t hash = 0xcbf29ce484222325ull;
    // The newline keeps the two parts apart, so "ab" with "c" does not feed the same bytes as "a"
    // with "bc".
    for (const char c : HostName() + "\n" + BootId()) {
        // The cast keeps a byte of 0x80 or more from being sign-extended, where char is signed,
        // and flipping the upper bits of the hash.
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ull;
    }
    return Format("%016llx", static_cast<unsigned long long>(hash));
}

std::string AtomicLeftoverName(int64_t pid, int attempt) {
    using namespace kpx::leftover;
    return Format("%s%s-%lld-%d%s", kAtomicPrefix, HostBootMark().c_str(), static_cast<long long>(pid), attempt,
                       kAtomicSuffix);
}

// Up to 999999, the attempt fills exactly the six characters OwnerOf asks for; with a seventh
// digit the sweep would no longer recognise the folder.
std::string BundleLeftoverName(int64_t pid, int attempt) {
    return Format("%s%s-%lld-%06d", kpx::leftover::kBundlePrefix, HostBootMark().c_str(),
                       static_cast<long long>(pid), attempt);
}

void SweepStaleLeftovers(const std::string& folder) {
    std::vector<FolderEntry> entries;
    if (!ListFolder(folder, entries)) return;
    const std::string mark = HostBootMark();
    for (const FolderEntry& entry : entries) {
        // Never through a link: only a file or folder of our own naming.
        if (!entry.folder && !entry.regular) continue;
        const int64_t owner = OwnerOf(entry.name, entry.folder, mark);
        // OwnerOf gives -1 for a foreign name, and 0 is not accepted as a process id either. This
        // process's own files and those of a running one are still in use.
        if (owner <= 0 || owner == CurrentProcessId() || ProcessRunning(owner)) continue;
        // An empty folder means the current one, as in ListFolder; without the "." the path would
        // start at the root.
        const std::string path = (folder.empty() ? std::string(".") : folder) + "/" + entry.name;
        if (!OwnedByCaller(path)) continue;
        if (entry.folder)
            RemoveTree(path);
        else
            RemoveFile(path);
    }
}
