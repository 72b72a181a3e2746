#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "base/user_state_folder.h"

namespace {

bool IsDirectory(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

std::string ParentOf(const std::string& path) {
    const size_t slash = path.find_last_of('/', path.size() > 1 ? path.size() - 2 : 0);
    return slash == 0 ? "/" : path.substr(0, slash == std::string::npos ? 0 : slash);
}

// A relative XDG_STATE_HOME is invalid by the XDG rules and is ignored, so
// the history never lands in whatever folder the program was started from.
// The folder is made below what exists of the account's own (its home, or
// the state folder's parent), never from the root down: a HOME that points
// nowhere means there is no place for the history.
std::string UserStateFolder() {
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state && *state == '/') return IsDirectory(ParentOf(state)) ? std::string(state) : std::string();
    const char* home = std::getenv("HOME");
    if (!home || !*home || !IsDirectory(home)) return {};
    return std::string(home) + "/.local/state";
}

}  // namespace

std::string UserStateFile(const std::string& relativePath) {
    const std::string folder = UserStateFolder();
    return folder.empty() ? folder : folder + "/" + relativePath;
}
