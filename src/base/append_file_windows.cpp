#include <windows.h>

#include <filesystem>
#include <utility>

#include "base/append_file.h"
#include "base/wide_text_windows.h"

namespace {

// The file there, never through a reparse point (a link or junction) and
// only when it is a file on disk. INVALID_HANDLE_VALUE with the reason.
HANDLE OpenJournal(const std::string& path, std::string& reason) {
    const HANDLE file = CreateFileW(WidePath(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        reason = SystemErrorText(GetLastError());
        return file;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(file, &info)) {
        reason = SystemErrorText(GetLastError());
    } else if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        reason = "is a link; refused";
    } else if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 || GetFileType(file) != FILE_TYPE_DISK) {
        reason = "is not a regular file; refused";
    } else {
        return file;
    }
    CloseHandle(file);
    return INVALID_HANDLE_VALUE;
}

}  // namespace

// The folder and the file get the default access of the account's profile
// folders, which other accounts cannot write.
bool AppendLineToPrivateFile(const std::string& path, std::string line, std::string& error) {
    std::error_code ignored;
    const std::filesystem::path folder = std::filesystem::path(WidePath(path)).parent_path();
    if (!std::filesystem::is_directory(folder, ignored)) std::filesystem::create_directories(folder, ignored);
    std::string reason;
    const HANDLE file = OpenJournal(path, reason);
    if (file == INVALID_HANDLE_VALUE) {
        error = path + ": " + reason;
        return false;
    }
    // The account's other processes append under the same lock, so the end
    // found here is where this line goes, and where a failed write is cut
    // back to.
    OVERLAPPED whole{};
    LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole);
    LARGE_INTEGER size{};
    const bool sized = GetFileSizeEx(file, &size) != 0;
    if (sized && size.QuadPart > 0) {
        OVERLAPPED at{};
        const ULONGLONG lastByte = static_cast<ULONGLONG>(size.QuadPart - 1);
        at.Offset = static_cast<DWORD>(lastByte);
        at.OffsetHigh = static_cast<DWORD>(lastByte >> 32);
        char last = '\n';
        DWORD got = 0;
        if (ReadFile(file, &last, 1, &got, &at) && got == 1 && last != '\n') line = "\n" + line;
    }
    OVERLAPPED end{};
    end.Offset = static_cast<DWORD>(size.QuadPart);
    end.OffsetHigh = static_cast<DWORD>(static_cast<ULONGLONG>(size.QuadPart) >> 32);
    DWORD written = 0;
    const bool wrote = sized && WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, &end) != 0;
    const DWORD writeError = GetLastError();
    const bool complete = wrote && written == line.size();
    // A line written in part would read as a damaged record: take it back.
    if (!complete && sized && written > 0) {
        FILE_END_OF_FILE_INFO back{};
        back.EndOfFile = size;
        SetFileInformationByHandle(file, FileEndOfFileInfo, &back, sizeof back);
    }
    UnlockFileEx(file, 0, MAXDWORD, MAXDWORD, &whole);
    const bool closed = CloseHandle(file) != 0;
    if (!complete || !closed) {
        error = path + ": " + (!wrote ? SystemErrorText(writeError) : std::string("the line was not written whole"));
        return false;
    }
    return true;
}

// A folder the bench's accounts share has the access its maker gave it.
bool AppendLineToSharedFile(const std::string& path, std::string line, std::string& error) {
    return AppendLineToPrivateFile(path, std::move(line), error);
}
