#include <windows.h>

#include <string>
#include <vector>

#include "base/program_directory.h"
#include "base/wide_text_windows.h"

// With '/' between the folders, as the callers join and split paths; the
// Windows file functions take either separator.
std::string ProgramPath() {
    std::vector<wchar_t> path(MAX_PATH);
    while (true) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) return {};
        if (length < path.size()) {
            std::string text = Utf8FromWide(std::wstring(path.data(), length));
            for (char& c : text)
                if (c == '\\') c = '/';
            return text;
        }
        path.resize(path.size() * 2);
    }
}
