#include "base/program_directory.h"

#include <unistd.h>

#include <array>

namespace {

std::string& DirectoryOverride() {
    static std::string directory;
    return directory;
}

// The directory of the running executable, with its trailing '/'.
std::string ExecutableDirectory() {
    const std::string text = ProgramPath();
    const size_t slash = text.rfind('/');
    return slash == std::string::npos ? "./" : text.substr(0, slash + 1);
}

}  // namespace

std::string ProgramPath() {
    std::array<char, 4096> path{};
    const ssize_t length = readlink("/proc/self/exe", path.data(), path.size() - 1);
    if (length <= 0) return {};
    return std::string(path.data(), static_cast<size_t>(length));
}

std::string ProgramDirectoryPath(const std::string& fileName) {
    const std::string& directory = DirectoryOverride();
    if (!directory.empty()) return directory + "/" + fileName;
    static const std::string executableDirectory = ExecutableDirectory();
    return executableDirectory + fileName;
}

ScopedProgramDirectory::ScopedProgramDirectory(const std::string& directory) : previous_(DirectoryOverride()) {
    DirectoryOverride() = directory;
}

ScopedProgramDirectory::~ScopedProgramDirectory() { DirectoryOverride() = previous_; }
