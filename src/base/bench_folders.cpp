/*
 * Picks the folders a bench's programs share: an absolute path in the environment wins, then the
 * value in the installed file, and otherwise the result is empty. Nothing is cached, so a call
 * reads its sources afresh.
 */
#include "base/bench_folders.h"

#include <cstdlib>
#include <fstream>

#include "base/file_access.h"
#include "base/program_directory.h"

namespace {

// Absolute on either platform: "/run/kpx", "C:\...", "\\server\...".
bool Absolute(const std::string& path) {
    return !path.empty() && (path[0] == '/' || path[0] == '\\' || (path.size() > 2 && path[1] == ':'));
}

// Dropping the carriage return lets a file with Windows line ends give the same values; blanks
// alone give an empty string.
std::string Trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// The value of `key = value` in the installed bench file, or empty.
std::string Installed(const std::string& key) {
    std::ifstream file(FileSystemPath(ProgramDirectoryPath(kBenchFileName)));
    for (std::string line; std::getline(file, line);) {
        const size_t equals = line.find('=');
        if (line.starts_with('#') || equals == std::string::npos || Trimmed(line.substr(0, equals)) != key) continue;
        const std::string value = Trimmed(line.substr(equals + 1));
        // The first line with the key decides: a relative value here gives an empty result, and
        // later lines are not read.
        return Absolute(value) ? value : std::string();
    }
    return {};
}

std::string Chosen(const char* variable, const char* key) {
    const char* named = std::getenv(variable);
    // A relative value falls through to the installed file without a word; BenchVariablesUsable is
    // what reports it.
    if (named != nullptr && Absolute(named)) return named;
    return Installed(key);
}

}  // namespace

bool BenchVariablesUsable(std::string& problem) {
    for (const char* variable : {"KPX_LOCK_DIR", "KPX_STATE_DIR"}) {
        const char* named = std::getenv(variable);
        if (named == nullptr || *named == '\0' || Absolute(named)) continue;
        problem = std::string(variable) + " must name a folder by its absolute path, not \"" + named + "\"";
        return false;
    }
    return true;
}

std::string BenchLockFolder() { return Chosen("KPX_LOCK_DIR", "lock-folder"); }

std::string BenchStateFolder() { return Chosen("KPX_STATE_DIR", "history-folder"); }
