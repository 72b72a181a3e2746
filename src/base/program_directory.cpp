/*
 * Joins file names to the executable's folder, or to an override kept in one process-wide string.
 * Each ScopedProgramDirectory restores the value it found, so nested scopes must end in reverse
 * order.
 */
#include "base/program_directory.h"

namespace {

std::string& DirectoryOverride() {
    static std::string directory;
    return directory;
}

// The directory of the running executable, with its trailing '/'.
std::string ExecutableDirectory() {
    const std::string text = ProgramPath();
    const size_t slash = text.rfind('/');
    // "/opt/app/tool" gives "/opt/app/"; an empty path or one without a slash gives "./".
    return slash == std::string::npos ? "./" : text.substr(0, slash + 1);
}

}  // namespace

std::string ProgramDirectoryPath(const std::string& fileName) {
    const std::string& directory = DirectoryOverride();
    if (!directory.empty()) return directory + "/" + fileName;
    // Worked out once, at the first call without an override, then kept.
    static const std::string executableDirectory = ExecutableDirectory();
    return executableDirectory + fileName;
}

ScopedProgramDirectory::ScopedProgramDirectory(const std::string& directory) : previous_(DirectoryOverride()) {
    DirectoryOverride() = directory;
}

ScopedProgramDirectory::~ScopedProgramDirectory() { DirectoryOverride() = previous_; }
