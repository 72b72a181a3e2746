/*
 * Opens the journal once and takes its type, size, owner and text from that descriptor, so a file
 * put in its place meanwhile cannot mix into the result. The text ends at the size fstat saw;
 * bytes appended later are left out. The account tag is the effective user id in decimal.
 */
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "base/journal_file.h"

namespace {

// Falls back to the user id as text when the lookup fails or finds no entry. The 16384 bytes serve
// when sysconf gives no size.
std::string OwnerName(uid_t uid) {
    const long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name)
        return found->pw_name;
    return std::to_string(uid);
}

}  // namespace

bool ReadJournalFile(const std::string& path, uint64_t tailBytes, JournalFileText& read, std::string& reason,
                     bool& missing) {
    missing = false;
    read = {};
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        missing = errno == ENOENT;
        // With O_NOFOLLOW, open fails with ELOOP when the last part of the path is a link.
        reason = errno == ELOOP ? "is a link; refused" : std::strerror(errno);
        return false;
    }
    struct stat status {};
    bool ok = false;
    if (::fstat(fd, &status) != 0) {
        reason = std::strerror(errno);
    } else if (!S_ISREG(status.st_mode)) {
        reason = "is not a regular file; refused";
    } else {
        ok = true;
    }
    if (ok) {
        read.size = static_cast<uint64_t>(status.st_size);
        read.identity = static_cast<uint64_t>(status.st_ino);
        read.owner = OwnerName(status.st_uid);
        read.othersMayWrite = (status.st_mode & (S_IWGRP | S_IWOTH)) != 0;
        // With a size of 1000 and tailBytes 300, reading starts at 700; with a size of 200 it
        // starts at 0.
        read.from = read.size > tailBytes ? read.size - tailBytes : 0;
        read.text.resize(static_cast<size_t>(read.size - read.from));
        size_t got = 0;
        while (got < read.text.size()) {
            const ssize_t now = ::pread(fd, read.text.data() + got, read.text.size() - got,
                                        static_cast<off_t>(read.from + got));
            // pread may deliver less than asked, so the loop goes on from got. An interrupted call
            // is repeated; end of file or another error ends the loop and keeps what was read,
            // with ok still true.
            if (now < 0 && errno == EINTR) continue;
            if (now <= 0) break;
            got += static_cast<size_t>(now);
        }
        // A file cut short while it was read ends where the reading did.
        read.text.resize(got);
    }
    ::close(fd);
    return ok;
}

std::string AccountFileTag() { return std::to_string(::geteuid()); }
