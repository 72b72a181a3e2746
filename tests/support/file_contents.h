#pragma once
// A whole file in one read: tests compare multi-megabyte packages, which a
// character-by-character stream read takes seconds over in unoptimised test
// code.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// Empty when the file cannot be read.
std::string FileText(const std::filesystem::path& path);
std::vector<uint8_t> FileBytes(const std::filesystem::path& path);
