#include <cstdlib>

#include "base/user_state_folder.h"

namespace {

// A relative XDG_STATE_HOME is invalid by the XDG rules and is ignored, so
// the history never lands in whatever folder the program was started from.
std::string UserStateFolder() {
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state && *state == '/') return state;
    const char* home = std::getenv("HOME");
    if (!home || !*home) return {};
    return std::string(home) + "/.local/state";
}

}  // namespace

std::string UserStateFile(const std::string& relativePath) {
    const std::string folder = UserStateFolder();
    return folder.empty() ? folder : folder + "/" + relativePath;
}
