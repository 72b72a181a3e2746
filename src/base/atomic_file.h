#pragma once
// Writing a file so that a reader only ever sees the old or the new whole
// file: a temporary file in the same folder, flushed to disk, then put in
// the target's place in one step, replacing it when it exists (on Windows
// too, where a plain rename refuses to). The bytes are written as they are,
// never in the C runtime's text mode.

#include <cstdint>
#include <span>
#include <string>

// A symbolic link is written through: its final target gets the new file
// (the temporary file is made beside it) and the link stays. A target that
// exists and is not a regular file (folder, FIFO, device) is refused, and so
// is one made read-only; a replaced file keeps its permissions.
//
// False with the reason (the system's error text) when the file cannot be
// created, written or put in place; no temporary file is left behind.
bool WriteFileAtomically(const std::string& path, std::span<const uint8_t> bytes, std::string& reason);

// What WriteFileAtomically checks before it writes: path is a new name or a
// regular file (through its links) that may be replaced. A file whose owner
// may not write it is read-only whoever runs this: renaming over it needs no
// right to the file itself, and root could write it anyway. False with the
// reason.
bool CheckFileTarget(const std::string& path, std::string& reason);

// The reason CheckFileTarget gives for a read-only file.
inline constexpr char kReadOnlyReason[] = "the file is read-only";

// Puts the file from in the place of the file to in one step, replacing it
// when it exists. False with the reason (the system's error text).
bool MoveFileOver(const std::string& from, const std::string& to, std::string& reason);
