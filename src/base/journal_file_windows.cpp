/*
 * Reads the tail of a journal through a single handle, which also supplies its attributes, size,
 * index and owner, so all of them describe the same file. Links, folders and anything that is not
 * a disk file are turned down before a byte is read. A read that fails part way keeps the bytes
 * before it, and the call still succeeds.
 */
#include <windows.h>
#include <aclapi.h>

#include <algorithm>

#include "base/account.h"
#include "base/journal_file.h"
#include "base/wide_text_windows.h"

namespace {

// owner points into descriptor, so the descriptor may be freed only after the account lookup. The
// result is the name without its domain, or empty when either call fails.
std::string OwnerName(HANDLE file) {
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetSecurityInfo(file, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                        &descriptor) != ERROR_SUCCESS)
        return {};
    wchar_t name[256] = {};
    wchar_t domain[256] = {};
    DWORD nameSize = 256;
    DWORD domainSize = 256;
    SID_NAME_USE use{};
    std::string text;
    if (LookupAccountSidW(nullptr, owner, name, &nameSize, domain, &domainSize, &use)) text = Utf8FromWide(name);
    LocalFree(descriptor);
    return text;
}

}  // namespace

bool ReadJournalFile(const std::string& path, uint64_t tailBytes, JournalFileText& read, std::string& reason,
                     bool& missing) {
    missing = false;
    read = {};
    // READ_CONTROL is needed to query the owner. FILE_FLAG_OPEN_REPARSE_POINT opens a link itself,
    // so that the attributes below can show it. Without FILE_SHARE_DELETE, nobody can delete or
    // rename the file while the handle is open.
    const HANDLE file =
        CreateFileW(WidePath(path).c_str(), GENERIC_READ | READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        // A missing folder on the way counts as a missing file too.
        missing = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
        reason = SystemErrorText(error);
        return false;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    bool ok = false;
    if (!GetFileInformationByHandle(file, &info)) {
        reason = SystemErrorText(GetLastError());
    } else if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        reason = "is a link; refused";
    } else if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 || GetFileType(file) != FILE_TYPE_DISK) {
        reason = "is not a regular file; refused";
    } else {
        ok = true;
    }
    if (ok) {
        read.size = (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
        read.identity = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
        read.owner = OwnerName(file);
        read.from = read.size > tailBytes ? read.size - tailBytes : 0;
        read.text.resize(static_cast<size_t>(read.size - read.from));
        size_t got = 0;
        while (got < read.text.size()) {
            // The 64-bit offset travels in two 32-bit halves, so each read names its own place in
            // the file.
            OVERLAPPED at{};
            const uint64_t offset = read.from + got;
            at.Offset = static_cast<DWORD>(offset);
            at.OffsetHigh = static_cast<DWORD>(offset >> 32);
            // ReadFile takes its count as a DWORD, so one call asks for at most 1 GiB and the loop
            // fetches the rest.
            const DWORD ask = static_cast<DWORD>(std::min<size_t>(read.text.size() - got, 1u << 30));
            DWORD now = 0;
            if (!ReadFile(file, read.text.data() + got, ask, &now, &at) || now == 0) break;
            got += now;
        }
        read.text.resize(got);
    }
    CloseHandle(file);
    return ok;
}

// Drops other characters instead of replacing them: "bench user.1" becomes "benchuser1". A name
// with nothing left becomes "account", so the tag is never empty.
std::string AccountFileTag() {
    std::string tag;
    for (const char c : AccountName())
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_')
            tag += c;
    return tag.empty() ? "account" : tag;
}
