#include <windows.h>

#include <filesystem>

#include "base/format.h"
#include "base/temporary_folder.h"
#include "base/wide_text_windows.h"

// CreateDirectory fails on a name that exists, so a folder planted under
// the name is never used; the folder inherits the temporary folder's access,
// which in a profile is the account's alone.
std::string MakeTemporaryFolder(const std::string& prefix) {
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::temp_directory_path(error);
    if (error) return {};
    const unsigned long process = GetCurrentProcessId();
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        const std::string name = prefix + Format("%lu-%llu-%u", process, GetTickCount64(), attempt);
        const std::filesystem::path path = folder / std::filesystem::path(WideFromUtf8(name));
        if (CreateDirectoryW(path.c_str(), nullptr)) return Utf8FromWide(path.wstring());
        if (GetLastError() != ERROR_ALREADY_EXISTS) return {};
    }
    return {};
}
