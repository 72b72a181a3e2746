#pragma once
// Writing a file so that a reader only ever sees the old or the new whole
// file: a temporary file in the same folder, flushed to disk, then renamed
// over the target.

#include <cstdint>
#include <span>
#include <string>

// False with the reason (the system's error text) when the file cannot be
// created, written or put in place; no temporary file is left behind.
bool WriteFileAtomically(const std::string& path, std::span<const uint8_t> bytes, std::string& reason);
