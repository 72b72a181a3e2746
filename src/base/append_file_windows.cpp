#include <windows.h>

#include <filesystem>

#include "base/append_file.h"
#include "base/wide_text_windows.h"

// The folder and the file get the default access of the account's profile
// folders, which other accounts cannot write.
bool AppendLineToPrivateFile(const std::string& path, std::string line, std::string& error) {
    std::error_code ignored;
    const std::filesystem::path folder = std::filesystem::path(WidePath(path)).parent_path();
    if (!std::filesystem::is_directory(folder, ignored)) std::filesystem::create_directories(folder, ignored);
    // FILE_APPEND_DATA without FILE_WRITE_DATA: every write goes to the end
    // of the file in one piece, as with O_APPEND.
    const HANDLE file =
        CreateFileW(WidePath(path).c_str(), FILE_APPEND_DATA | GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        error = path + ": " + SystemErrorText(GetLastError());
        return false;
    }
    LARGE_INTEGER size{};
    char last = '\n';
    if (GetFileSizeEx(file, &size) && size.QuadPart > 0) {
        OVERLAPPED at{};
        const ULONGLONG lastByte = static_cast<ULONGLONG>(size.QuadPart - 1);
        at.Offset = static_cast<DWORD>(lastByte);
        at.OffsetHigh = static_cast<DWORD>(lastByte >> 32);
        DWORD got = 0;
        if (ReadFile(file, &last, 1, &got, &at) && got == 1 && last != '\n') line = "\n" + line;
    }
    DWORD written = 0;
    const bool wrote = WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr) != 0;
    const DWORD writeError = GetLastError();
    const bool closed = CloseHandle(file) != 0;
    if (!wrote || written != line.size() || !closed) {
        error = path + ": " + (!wrote ? SystemErrorText(writeError) : std::string("the line was not written whole"));
        return false;
    }
    return true;
}
