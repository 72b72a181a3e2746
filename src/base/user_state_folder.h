#pragma once
// Where this program keeps the account's own state between runs (the update
// history): $XDG_STATE_HOME, or ~/.local/state, on Linux; the account's
// local application data folder on Windows.

#include <string>

// A file under that folder ("kpxconfig/history.jsonl"), UTF-8 with the
// platform's separators; empty when the system names no folder for this
// account, or names one below a folder that does not exist.
std::string UserStateFile(const std::string& relativePath);
