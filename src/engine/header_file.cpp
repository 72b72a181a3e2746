#include "engine/header_file.h"

#include <unistd.h>

#include <array>
#include <cstdio>

#include "base/little_endian.h"
#include "firmware/component_version_text.h"
#include "firmware/package_format.h"
#include "firmware/version.h"

using namespace kpx;

namespace {

std::string& DirectoryOverride() {
    static std::string directory;
    return directory;
}

// The directory of the running executable, with its trailing '/'.
std::string ExecutableDirectory() {
    std::array<char, 4096> path{};
    const ssize_t length = readlink("/proc/self/exe", path.data(), path.size() - 1);
    if (length <= 0) return "./";
    const std::string text(path.data(), static_cast<size_t>(length));
    const size_t slash = text.rfind('/');
    return slash == std::string::npos ? "./" : text.substr(0, slash + 1);
}

}  // namespace

std::string ProgramDirectoryPath(const std::string& fileName) {
    const std::string& directory = DirectoryOverride();
    if (!directory.empty()) return directory + "/" + fileName;
    static const std::string executableDirectory = ExecutableDirectory();
    return executableDirectory + fileName;
}

std::string HeaderFileVersionText(const std::string& fileName) {
    std::FILE* file = std::fopen(ProgramDirectoryPath(fileName).c_str(), "rb");
    if (!file) return "-";
    std::array<uint8_t, package::kHeaderSize> header{};
    // A shorter file leaves the rest of the header zero.
    (void)std::fread(header.data(), 1, header.size(), file);
    std::fclose(file);
    const std::span<const uint8_t> bytes(header);
    if (ReadLe32(bytes, package::kCountAt) > 1) return FormatVersion(ReadLe32(bytes, package::kVersionAt));
    return ComponentVersionText(bytes, 0, false);
}

ScopedProgramDirectory::ScopedProgramDirectory(const std::string& directory) : previous_(DirectoryOverride()) {
    DirectoryOverride() = directory;
}

ScopedProgramDirectory::~ScopedProgramDirectory() { DirectoryOverride() = previous_; }
