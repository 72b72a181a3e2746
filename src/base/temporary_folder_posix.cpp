/*
 * Leaves the unique name and the private access mode to mkdtemp.
 */
#include <stdlib.h>

#include <filesystem>

#include "base/temporary_folder.h"

std::string MakeTemporaryFolder(const std::string& prefix) {
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::temp_directory_path(error);
    if (error) return {};
    // mkdtemp replaces the six X's in this buffer, which then holds the finished path.
    std::string pattern = (folder / (prefix + "XXXXXX")).string();
    return mkdtemp(pattern.data()) ? pattern : std::string();
}
