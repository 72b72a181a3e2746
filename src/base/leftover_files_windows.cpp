#include <windows.h>

#include "base/leftover_files.h"
#include "base/wide_text_windows.h"

namespace {

// Runs on a thread of its own; returning FALSE lets the next handler (the
// default one ends the process) act as it would have.
BOOL WINAPI RemoveThenEnd(DWORD) {
    RemoveListedLeftovers();
    return FALSE;
}

}  // namespace

void RemoveLeftoversOnSignals() { SetConsoleCtrlHandler(RemoveThenEnd, TRUE); }

int64_t CurrentProcessId() { return static_cast<int64_t>(GetCurrentProcessId()); }

bool ProcessRunning(int64_t pid) {
    const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
    if (process == nullptr) return GetLastError() == ERROR_ACCESS_DENIED;
    DWORD code = 0;
    const bool running = GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
    CloseHandle(process);
    return running;
}

void RemoveLeftoverNow(const char* path) {
    const std::wstring wide = WidePath(path);
    if (!DeleteFileW(wide.c_str())) RemoveDirectoryW(wide.c_str());
}
