#include <windows.h>
// After windows.h, which it needs.
#include <aclapi.h>

#include <vector>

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

// Pids start again at every boot; the host name alone tells hosts apart,
// and a process id of an earlier boot at worst keeps a file.
std::string BootId() { return {}; }

bool OwnedByCaller(const std::string& path, bool orSystem) {
    // The entry itself: a reparse point is asked about, not its target.
    const HANDLE file =
        CreateFileW(WidePath(path).c_str(), READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const DWORD status =
        GetSecurityInfo(file, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr, &descriptor);
    CloseHandle(file);
    if (status != ERROR_SUCCESS) return false;
    bool mine = false;
    HANDLE token = nullptr;
    if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
        DWORD size = 0;
        GetTokenInformation(token, TokenUser, nullptr, 0, &size);
        std::vector<BYTE> user(size);
        if (size > 0 && GetTokenInformation(token, TokenUser, user.data(), size, &size))
            mine = EqualSid(owner, reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid) != 0;
        CloseHandle(token);
    }
    // An elevated administrator's files belong to the administrators' group.
    if (!mine && orSystem)
        mine = IsWellKnownSid(owner, WinBuiltinAdministratorsSid) || IsWellKnownSid(owner, WinLocalSystemSid);
    LocalFree(descriptor);
    return mine;
}
