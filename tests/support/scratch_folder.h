#pragma once
// A folder of the test's own in the system's temporary folder, removed with
// everything in it when the test ends.

#include <filesystem>
#include <string>
#include <system_error>

#include "base/temporary_folder.h"

class ScratchFolder {
public:
    explicit ScratchFolder(const std::string& prefix = "kpx-scratch-") : path_(MakeTemporaryFolder(prefix)) {}
    ~ScratchFolder() {
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& Path() const { return path_; }
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};
