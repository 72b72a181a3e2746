/*
 * Decides by file type alone, without opening anything, whether a path can serve as a diagnostic
 * file. Both public checks share one classification: the input check returns it unchanged, and the
 * output check also accepts a name that does not exist. Links are followed, so a link is judged by
 * its target.
 */
#include "base/diagnostic_file.h"

#include <filesystem>

#include "base/file_access.h"

namespace {

// False with the reason unless path names a regular file; missing says
// whether it names nothing at all.
bool IsRegular(const std::string& path, bool& missing, std::string& reason) {
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::file_status status = fs::status(FileSystemPath(path), error);
    missing = status.type() == fs::file_type::not_found;
    if (fs::is_regular_file(status)) return true;
    if (missing)
        reason = "does not exist";
    else if (error)
        reason = error.message();
    else if (fs::is_directory(status))
        reason = "is a directory";
    else
        reason = "is not a regular file";
    return false;
}

}  // namespace

bool CheckDiagnosticInput(const std::string& path, std::string& reason) {
    bool missing = false;
    return IsRegular(path, missing, reason);
}

bool CheckDiagnosticOutput(const std::string& path, std::string& reason) {
    bool missing = false;
    // For a new name the result is true although reason already says "does not exist", so reason
    // means something only when the result is false.
    return IsRegular(path, missing, reason) || missing;
}
