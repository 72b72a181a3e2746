#pragma once
// Appends a line to a journal file that several processes may append to at
// once: the file is private to the account (its folder is made private when
// missing), the line goes out in one write at the end, in one piece whoever
// else appends, and when a crash left the last line torn the new one starts
// a line of its own.

#include <string>

// line ends in "\n". False with "path: reason".
bool AppendLineToPrivateFile(const std::string& path, std::string line, std::string& error);

// The same for a journal that every account of a group appends to (the
// bench's history): the file is readable and writable by the group of its
// folder.
bool AppendLineToSharedFile(const std::string& path, std::string line, std::string& error);
