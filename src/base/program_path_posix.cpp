/*
 * Reads the /proc/self/exe link; a failed read gives an empty path.
 */
#include <unistd.h>

#include <array>

#include "base/program_directory.h"

std::string ProgramPath() {
    std::array<char, 4096> path{};
    const ssize_t length = readlink("/proc/self/exe", path.data(), path.size() - 1);
    if (length <= 0) return {};
    // readlink adds no terminating null, so the returned length bounds the string.
    return std::string(path.data(), static_cast<size_t>(length));
}
