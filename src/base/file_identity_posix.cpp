/*
 * Reads the identity with stat, which follows links, so a link yields its target's inode and time.
 */
#include <sys/stat.h>

#include "base/file_identity.h"

bool ReadFileIdentity(const std::string& path, FileIdentity& identity) {
    struct stat status {};
    if (stat(path.c_str(), &status) != 0) return false;
    identity.file = status.st_ino;
    identity.modifiedNs = int64_t{status.st_mtim.tv_sec} * 1000000000 + status.st_mtim.tv_nsec;
    return true;
}
