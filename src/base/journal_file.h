#pragma once
// Reads a journal file that other accounts of a bench may have tampered
// with: opened without following a link and without waiting on a FIFO, and
// read only when the descriptor shows a regular file. Who wrote it is the
// file's owner, as the system tells it, never what its lines claim.

#include <cstdint>
#include <string>

struct JournalFileText {
    std::string text;     // the bytes read, from `from` to the end
    uint64_t from = 0;    // where text starts in the file
    uint64_t size = 0;    // the file's size when read
    uint64_t identity = 0;  // the inode, or the Windows file index: a file put in its place differs
    std::string owner;      // the owning account's name ("" when the system cannot tell)
    bool othersMayWrite = false;  // an account other than the owner may write it
};

// Reads the last tailBytes of the file (the whole of it when shorter).
// False with a one-line reason ("is a link; refused", "is not a regular
// file; refused", the system's error text); a missing file is false with
// missing set.
bool ReadJournalFile(const std::string& path, uint64_t tailBytes, JournalFileText& read, std::string& reason,
                     bool& missing);

// The part of a journal's name that tells this account's file from
// another's in a shared folder: the user id on POSIX, the account name
// (letters, digits, '-' and '_' only) on Windows.
std::string AccountFileTag();
