#pragma once
// Where this program keeps the account's own state between runs (the update
// history): $XDG_STATE_HOME, or ~/.local/state, on Linux; the account's
// local application data folder on Windows.

#include <string>

// The folder, UTF-8; empty when the system names none for this account.
std::string UserStateFolder();

// A file under that folder ("kpxconfig/history.jsonl"), with the platform's
// separators; empty when there is no folder.
std::string UserStateFile(const std::string& relativePath);
