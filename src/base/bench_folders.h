#pragma once
// Where a bench keeps what every program on it must share: the folder of the
// instruments' lock files and the folder of the update history. An
// installed build names the bench's folders (the packages make them for the
// plugdev group: the locks under /run, the history under /var/lib), so the
// wizard, kpxupdate and an automation account see one another's locks and
// write one history. The installed programs learn them from kpxbench.conf
// beside them (lines "lock-folder = /run/kpx", "history-folder =
// /var/lib/kpxconfig"), a file of the package as trusted as the programs
// themselves. A build run from its build folder has none, and each account
// keeps its own (auto_lock.h, user_state_folder.h).
//
// KPX_LOCK_DIR and KPX_STATE_DIR name other folders for one process tree: a
// second simulated bench on the same machine, a test. They take absolute
// paths only: a relative one would name a different folder for each
// working folder, so the programs refuse it (BenchVariablesUsable) instead
// of quietly using another. Set and empty counts as not set.

#include <string>

// The lock folder to use in place of the account's own; empty when there is
// none.
std::string BenchLockFolder();

// The folder of history.jsonl in place of the account's own; empty when
// there is none.
std::string BenchStateFolder();

inline constexpr char kBenchFileName[] = "kpxbench.conf";

// False with the problem when KPX_LOCK_DIR or KPX_STATE_DIR is set to a
// relative path: a usage error.
bool BenchVariablesUsable(std::string& problem);
