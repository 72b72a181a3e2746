/*
 * Opens the path just long enough to read its file index and last write time.
 */
#include <windows.h>

#include "base/file_identity.h"
#include "base/wide_text_windows.h"

bool ReadFileIdentity(const std::string& path, FileIdentity& identity) {
    // Asking for no access right and sharing everything lets the query work beside programs that
    // read, write or delete the file. FILE_FLAG_BACKUP_SEMANTICS is what allows a folder to be
    // opened too.
    const HANDLE file =
        CreateFileW(WidePath(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION info{};
    const bool read = GetFileInformationByHandle(file, &info) != 0;
    CloseHandle(file);
    if (!read) return false;
    identity.file = (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
    // FILETIME counts 100 ns steps.
    const uint64_t written = (uint64_t{info.ftLastWriteTime.dwHighDateTime} << 32) | info.ftLastWriteTime.dwLowDateTime;
    identity.modifiedNs = static_cast<int64_t>(written * 100);
    return true;
}
