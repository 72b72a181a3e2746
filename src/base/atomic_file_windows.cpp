#include <windows.h>

#include <vector>

#include "base/atomic_file.h"
#include "base/clock.h"
#include "base/format.h"
#include "base/leftover_files.h"
#include "base/wide_text_windows.h"

using namespace kpx;

namespace {

// The folder part of path, with its separator, or "" for a bare name.
std::string FolderOf(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The file a write to path would reach: through a symbolic link (a reparse
// point) to its final target, so the link stays a link and its target gets
// the new contents, but only a link the caller or the administrators made:
// another account's link is refused, as on POSIX. False with the reason
// when that target exists and is not a regular file: replacing a folder or
// a device would destroy it.
bool ResolveTarget(const std::string& path, std::string& target, std::string& reason) {
    target = path;
    const std::wstring wide = WidePath(path);
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND) return true;  // a new file (its folder is checked by the create)
        reason = SystemErrorText(error);
        return false;
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        reason = "Is a directory";
        return false;
    }
    const bool link = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    if (link && !OwnedByCaller(path, true)) {
        reason = path + " is a link another account made; it is not followed";
        return false;
    }
    // Opening follows links; the handle names the final file.
    const HANDLE file = CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        reason = SystemErrorText(GetLastError());
        return false;
    }
    const bool regular = GetFileType(file) == FILE_TYPE_DISK;
    std::vector<wchar_t> finalPath(MAX_PATH);
    DWORD length = GetFinalPathNameByHandleW(file, finalPath.data(), static_cast<DWORD>(finalPath.size()), 0);
    if (length >= finalPath.size()) {
        finalPath.resize(length + 1);
        length = GetFinalPathNameByHandleW(file, finalPath.data(), static_cast<DWORD>(finalPath.size()), 0);
    }
    CloseHandle(file);
    if (!regular) {
        reason = "Not a regular file";
        return false;
    }
    if (link && length > 0 && length < finalPath.size())
        target = Utf8FromWide(std::wstring(finalPath.data(), length));
    return true;
}

bool ReplaceableTarget(const std::string& path, std::string& target, std::string& reason) {
    if (!ResolveTarget(path, target, reason)) return false;
    const DWORD attributes = GetFileAttributesW(WidePath(target).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
        reason = kReadOnlyReason;
        return false;
    }
    return true;
}

bool WriteAll(HANDLE file, std::span<const uint8_t> bytes) {
    while (!bytes.empty()) {
        const DWORD chunk = bytes.size() > (1u << 30) ? (1u << 30) : static_cast<DWORD>(bytes.size());
        DWORD written = 0;
        if (!WriteFile(file, bytes.data(), chunk, &written, nullptr) || written == 0) return false;
        bytes = bytes.subspan(written);
    }
    return true;
}

}  // namespace

bool WriteFileAtomically(const std::string& path, std::span<const uint8_t> bytes, std::string& reason) {
    if (path.empty() || path.back() == '/' || path.back() == '\\') {
        reason = "no file name";
        return false;
    }
    std::string target;
    if (!ReplaceableTarget(path, target, reason)) return false;
    // The temporary file lies beside the name the operator gave, never in a
    // folder a link chose; only when the link's target is on another volume,
    // which no move in one step reaches, is it made beside the target.
    for (const std::string& folder : {FolderOf(path), FolderOf(target)}) {
        // CREATE_NEW with a name of our own: never opens a file planted
        // under the temporary name.
        std::string temporary;
        HANDLE file = INVALID_HANDLE_VALUE;
        DWORD error = ERROR_SUCCESS;
        for (int attempt = 0; attempt < 100 && file == INVALID_HANDLE_VALUE; ++attempt) {
            temporary = folder + AtomicLeftoverName(CurrentProcessId(), attempt);
            file = CreateFileW(WidePath(temporary).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
            error = GetLastError();
            if (file == INVALID_HANDLE_VALUE && error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) break;
        }
        if (file == INVALID_HANDLE_VALUE) {
            reason = SystemErrorText(error);
            return false;
        }
        const ScopedLeftover listed(temporary);  // a console stop from here on removes it
        bool ok = WriteAll(file, bytes) && FlushFileBuffers(file) != 0;
        error = GetLastError();
        if (!CloseHandle(file) && ok) {
            ok = false;
            error = GetLastError();
        }
        if (!ok) {
            DeleteFileW(WidePath(temporary).c_str());
            reason = SystemErrorText(error);
            return false;
        }
        if (MoveFileOver(temporary, target, reason)) return true;
        error = GetLastError();
        DeleteFileW(WidePath(temporary).c_str());
        if (error != ERROR_NOT_SAME_DEVICE || folder == FolderOf(target)) return false;
    }
    return false;
}

bool CheckFileTarget(const std::string& path, std::string& reason) {
    std::string target;
    return ReplaceableTarget(path, target, reason);
}

bool MoveFileOver(const std::string& from, const std::string& to, std::string& reason) {
    const std::wstring source = WidePath(from);
    const std::wstring target = WidePath(to);
    // A virus scanner or an indexer opens a file just written for a moment;
    // the replacement is refused while it holds the target, so it is tried
    // again for about two seconds before it counts as failed.
    constexpr int kAttempts = 20;
    constexpr uint32_t kPauseMs = 100;
    DWORD error = ERROR_SUCCESS;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        if (attempt > 0) ProcessClock().SleepMs(kPauseMs);
        if (MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            return true;
        error = GetLastError();
        if (error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION && error != ERROR_LOCK_VIOLATION) break;
    }
    reason = SystemErrorText(error);
    SetLastError(error);  // the caller tells a move to another volume apart
    return false;
}
