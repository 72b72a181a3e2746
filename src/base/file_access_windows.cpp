/*
 * Converts each UTF-8 path to wide text just before the system call and turns names found on disk
 * back into UTF-8. RemoveTree builds on ListFolder and depends on its two flags: an entry with
 * neither is a link and is removed without being entered. Failures come back as return values.
 */
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "base/file_access.h"
#include "base/wide_text_windows.h"

std::FILE* OpenFile(const std::string& path, const char* mode) {
    return _wfopen(WidePath(path).c_str(), WideFromUtf8(mode).c_str());
}

int OpenFileDescriptor(const std::string& path, int flags, int permissions) {
    return _wopen(WidePath(path).c_str(), flags, permissions);
}

bool RemoveFile(const std::string& path) { return _wunlink(WidePath(path).c_str()) == 0; }

std::filesystem::path FileSystemPath(const std::string& path) { return std::filesystem::path(WidePath(path)); }

std::string Utf8Path(const std::filesystem::path& path) {
    std::wstring wide = path.wstring();
    // What the operator named, not the form the system calls needed.
    if (wide.rfind(L"\\\\?\\UNC\\", 0) == 0)
        wide = L"\\\\" + wide.substr(8);
    else if (wide.rfind(L"\\\\?\\", 0) == 0)
        wide = wide.substr(4);
    return Utf8FromWide(wide);
}

bool ListFolder(const std::string& folder, std::vector<FolderEntry>& entries) {
    entries.clear();
    std::wstring pattern = WidePath(folder.empty() ? std::string(".") : folder);
    if (pattern.back() != L'\\' && pattern.back() != L'/') pattern += L'\\';
    pattern += L'*';
    WIN32_FIND_DATAW found{};
    const HANDLE listing =
        FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
    // A pattern that matches nothing, as in an empty drive root, which has no "." or "..", counts
    // as a readable folder without entries. Other errors mean the folder could not be listed.
    if (listing == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND;
    do {
        const std::wstring name = found.cFileName;
        if (name == L"." || name == L"..") continue;
        // A folder link carries the directory attribute as well, so the link test has to override
        // it in both flags.
        const bool link = (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
        const bool folderEntry = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        entries.push_back({Utf8FromWide(name), folderEntry && !link, !folderEntry && !link});
    } while (FindNextFileW(listing, &found));
    FindClose(listing);
    return true;
}

bool RemoveTree(const std::string& folder) {
    std::vector<FolderEntry> entries;
    if (!ListFolder(folder, entries)) return false;
    bool removed = true;
    // The entries go first because RemoveDirectoryW takes only an empty folder. The removal stands
    // left of && so that it still runs after an earlier failure; removed only remembers that
    // something stayed.
    for (const FolderEntry& entry : entries) {
        const std::string path = folder + "\\" + entry.name;
        if (entry.folder)
            removed = RemoveTree(path) && removed;
        else if (entry.regular)
            removed = RemoveFile(path) && removed;
        else  // a link: the link alone, never what it points to
            removed = (DeleteFileW(WidePath(path).c_str()) || RemoveDirectoryW(WidePath(path).c_str())) && removed;
    }
    return RemoveDirectoryW(WidePath(folder).c_str()) && removed;
}
