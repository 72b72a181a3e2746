#include <windows.h>

#include <algorithm>
#include <string>

#include "base/user_state_folder.h"
#include "base/wide_text_windows.h"

namespace {

// %LOCALAPPDATA% is per account and per machine: the history names this
// machine's instruments and ports, which a roaming profile would carry to
// another bench.
std::string UserStateFolder() {
    wchar_t folder[MAX_PATH + 1] = {};
    const DWORD length = GetEnvironmentVariableW(L"LOCALAPPDATA", folder, MAX_PATH + 1);
    if (length == 0 || length > MAX_PATH) return {};
    const std::wstring path(folder, length);
    // Only an absolute path ("C:\..." or "\\server\..."), as on Linux.
    const bool absolute =
        (path.size() > 2 && path[1] == L':' && (path[2] == L'\\' || path[2] == L'/')) || path.rfind(L"\\\\", 0) == 0;
    return absolute ? Utf8FromWide(path) : std::string();
}

}  // namespace

std::string UserStateFile(const std::string& relativePath) {
    const std::string folder = UserStateFolder();
    if (folder.empty()) return folder;
    std::string path = folder + "\\" + relativePath;
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}
