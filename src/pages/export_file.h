#pragma once
// Writing a file so that a reader only ever sees the old or the new whole
// file: a temporary file in the same folder, flushed to disk, then renamed
// over the target.

#include <cstdint>
#include <span>
#include <string>

// A symbolic link is written through: its final target gets the new file
// (the temporary file is made beside it) and the link stays. A target that
// exists and is not a regular file (folder, FIFO, device) is refused.
//
// False with the reason (the system's error text) when the file cannot be
// created, written or put in place; no temporary file is left behind.
bool WriteFileAtomically(const std::string& path, std::span<const uint8_t> bytes, std::string& reason);
