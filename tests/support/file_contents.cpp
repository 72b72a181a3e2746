/*
 * Reads a whole file into a string or a byte vector through one shared template, which takes the
 * size from the position at the end.
 */
#include "support/file_contents.h"

#include <fstream>

namespace {

template <typename Buffer>
Buffer ReadWhole(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    if (!file) return {};
    const std::streamoff size = file.tellg();
    // tellg gives -1 on failure, so a failed query and an empty file both come out empty.
    if (size <= 0) return {};
    Buffer contents(static_cast<size_t>(size), 0);
    file.seekg(0);
    file.read(reinterpret_cast<char*>(contents.data()), size);
    contents.resize(static_cast<size_t>(file.gcount()));
    return contents;
}

}  // namespace

std::string FileText(const std::filesystem::path& path) { return ReadWhole<std::string>(path); }

std::vector<uint8_t> FileBytes(const std::filesystem::path& path) { return ReadWhole<std::vector<uint8_t>>(path); }
