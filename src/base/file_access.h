#pragma once
// The one road from a UTF-8 path to an open file. POSIX hands the path's
// bytes to the system as they are. Windows would read a narrow path in the
// ANSI code page, so "Überblick.rbf" became another file and a Cyrillic name
// no file at all: its file turns the path into UTF-16 for the wide calls,
// and a long one into the \\?\ form that passes the 260-character limit.
// Only file_access_posix.cpp and the POSIX twins of the other seams call the
// narrow C-runtime file functions (scripts/check-layers.sh).

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

// fopen, with the mode as fopen takes it ("rb", "wb", "a").
std::FILE* OpenFile(const std::string& path, const char* mode);

// open, with the flags and permissions as open takes them (file_open_flags.h
// for the platform's own); -1 when it fails, with errno set.
int OpenFileDescriptor(const std::string& path, int flags, int permissions = 0);

// Removes a file; false when it could not (or there was none).
bool RemoveFile(const std::string& path);

// What a folder holds, "." and ".." left out; a link (a reparse point on
// Windows) is neither a folder nor a regular file here, so nobody follows
// one.
struct FolderEntry {
    std::string name;  // UTF-8
    bool folder = false;
    bool regular = false;
};
// False when the folder cannot be read. On Windows through FindFirstFileW:
// the standard library's folder iterator of mingw-w64 cannot take the long
// form, and listed the current folder instead.
bool ListFolder(const std::string& folder, std::vector<FolderEntry>& entries);

// Removes a folder and everything in it, never through a link (for the
// same reason by ListFolder on Windows); false when something stayed.
bool RemoveTree(const std::string& folder);

// The path as the standard library's file functions need it: read as UTF-8
// on every platform, in the long form on Windows when it needs it.
std::filesystem::path FileSystemPath(const std::string& path);

// A path from the standard library back to UTF-8 text, for messages and
// for the functions above.
std::string Utf8Path(const std::filesystem::path& path);
