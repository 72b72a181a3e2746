#pragma once
// What tells a file changed without reading it: which file a path names now
// (replaced files get a new identity) and when it was last written.

#include <cstdint>
#include <string>

struct FileIdentity {
    uint64_t file = 0;        // the inode, or the Windows file index
    int64_t modifiedNs = -1;  // the last write, in nanoseconds of the system's epoch
    bool operator==(const FileIdentity&) const = default;
};

// False when the path names no file that can be looked at.
bool ReadFileIdentity(const std::string& path, FileIdentity& identity);
