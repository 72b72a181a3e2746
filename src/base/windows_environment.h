#pragma once
// The environment a Windows child process is handed: the parent's with the
// changes applied, as CreateProcessW takes it. Pure text, so the rules are
// tested on every platform (child_process_windows.cpp converts the block).

#include <string>
#include <vector>

// inherited: "NAME=VALUE" entries as GetEnvironmentStrings lists them
// ("=C:=C:\\folder" entries, a drive's current folder, begin with '=').
// changes: "NAME=VALUE" to set, "NAME" alone to remove. Names are compared
// without case, as Windows does, and the result is sorted by name without
// case, as CreateProcess documents that the block must be.
std::vector<std::string> WindowsEnvironment(const std::vector<std::string>& inherited,
                                            const std::vector<std::string>& changes);
