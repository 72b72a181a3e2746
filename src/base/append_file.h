#pragma once
// Appends a line to a journal file of this account, which several of its
// processes may append to at once (update --all). The file is opened
// without following a link and used only when it is a regular file owned by
// this account that no other account may write; a mode is set only on a
// file this call has made. The line goes out in one write at the end under
// an exclusive lock on the file, and a write that fails part way (a full
// disk) is taken back, so the file only ever holds whole lines. When a
// crash left the last line torn, the new one starts a line of its own.

#include <string>

// line ends in "\n". The file is made readable by its owner alone. False
// with "path: reason".
bool AppendLineToPrivateFile(const std::string& path, std::string line, std::string& error);

// The same for an account's journal in a folder the bench's accounts share:
// the file is made readable by the group as well, never writable by it.
bool AppendLineToSharedFile(const std::string& path, std::string line, std::string& error);
