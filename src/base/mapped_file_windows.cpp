/*
 * Maps a whole disk file read-only in three steps, file handle, mapping object and view, and
 * closes each handle once the next step has been tried. Only the view remains after success; the
 * span describes it and UnmapFile releases it.
 */
#include <windows.h>

#include "base/mapped_file.h"
#include "base/wide_text_windows.h"

bool MapReadOnlyFile(const std::string& path, std::span<const uint8_t>& bytes, std::string& error) {
    const std::wstring widePath = WidePath(path);
    // Opening a directory this way would fail with a bare access error, so directories are named
    // first. If the attributes cannot be read, the open below reports the reason.
    const DWORD attributes = GetFileAttributesW(widePath.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        error = "it is a directory";
        return false;
    }
    // Without FILE_SHARE_WRITE the open fails while another process holds the file open for
    // writing, and no new writer gets in while this handle is open.
    const HANDLE file = CreateFileW(widePath.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        error = SystemErrorText(GetLastError());
        return false;
    }
    if (GetFileType(file) != FILE_TYPE_DISK) {
        CloseHandle(file);
        error = "not a regular file";
        return false;
    }
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file, &size)) {
        error = SystemErrorText(GetLastError());
        CloseHandle(file);
        return false;
    }
    if (size.QuadPart == 0) {  // an empty file cannot be mapped; the caller's check names it
        CloseHandle(file);
        bytes = {};
        return true;
    }
    const HANDLE mapping = CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
    // Read before CloseHandle, which may replace the thread's last error.
    const DWORD mappingError = GetLastError();
    CloseHandle(file);
    if (!mapping) {
        error = SystemErrorText(mappingError);
        return false;
    }
    // The view keeps the mapping alive after its handle is closed.
    const void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
    const DWORD viewError = GetLastError();
    CloseHandle(mapping);
    if (!view) {
        error = SystemErrorText(viewError);
        return false;
    }
    bytes = {static_cast<const uint8_t*>(view), static_cast<size_t>(size.QuadPart)};
    return true;
}

void UnmapFile(std::span<const uint8_t> bytes) {
    if (!bytes.empty()) UnmapViewOfFile(bytes.data());
}
