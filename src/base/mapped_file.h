#pragma once
// A whole file mapped into memory read-only, so its pages are shared with
// every process that maps it and a stray write faults instead of changing
// it. Opened without blocking and refused unless it is a regular file, so a
// FIFO or a device in its place cannot hang the program.

#include <cstdint>
#include <span>
#include <string>

// False with the reason; an empty file maps to empty bytes.
bool MapReadOnlyFile(const std::string& path, std::span<const uint8_t>& bytes, std::string& error);

// Gives back a mapping MapReadOnlyFile made.
void UnmapFile(std::span<const uint8_t> bytes);
