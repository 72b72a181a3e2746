/*
 * Predicts whether the shell will find the command's first program, without running anything. The
 * loop skips leading assignments to reach the first real word; that word is then tried as a shell
 * word, as text the shell expands, as a path, and last as a name in the folders of PATH. Whatever
 * cannot be decided here counts as found.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>

#include "cli/options/power_cycle_program.h"

namespace {

// What /bin/sh runs without a program file of that name.
constexpr std::string_view kShellWords[] = {
    "!",     ".",     ":",      "[",      "alias", "bg",     "break", "case",  "cd",       "command",
    "continue", "do", "done",   "echo",   "elif",  "else",   "esac",  "eval",  "exec",     "exit",
    "export", "false", "fc",    "fg",     "fi",    "for",    "getopts", "hash", "if",      "jobs",
    "kill",  "printf", "pwd",   "read",   "readonly", "return", "set", "shift", "test",    "then",
    "times", "trap",  "true",   "type",   "ulimit", "umask", "unalias", "unset", "until", "wait",
    "while", "{",     "}",      "(",
};

bool ExecutableFile(const std::string& path) {
    // The file type is tested too, because a directory can also pass the X_OK test.
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

bool IsAssignment(std::string_view word) {
    const size_t equals = word.find('=');
    // A word that starts with "=" has no name before it, so it is taken as the program.
    if (equals == 0 || equals == std::string_view::npos) return false;
    for (const char c : word.substr(0, equals))
        if (!(c == '_' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
    return true;
}

}  // namespace

bool PowerCycleProgramFound(const std::string& command, std::string& reason) {
    constexpr std::string_view kBlank = " \t\n";
    std::string_view rest = command;
    std::string_view word;
    while (true) {
        const size_t start = rest.find_first_not_of(kBlank);
        if (start == std::string_view::npos) return true;  // nothing to run: the blank check says so
        rest = rest.substr(start);
        // The word ends at a blank or a shell operator, whichever comes first; npos is the largest
        // value, so min ignores a kind that is absent. "A=1 cycle;sync" gives "A=1" (end 3), then
        // "cycle" (end 5).
        const size_t end = std::min(rest.find_first_of(kBlank), rest.find_first_of(";&|<>()"));
        // An operator at the very start would give an empty word and no progress, so one character
        // is taken: "(cycle)" gives "(", which is in the list of shell words.
        word = rest.substr(0, end == 0 ? 1 : end);
        rest = rest.substr(word.size());
        if (!IsAssignment(word)) break;
    }
    for (const std::string_view shellWord : kShellWords)
        if (word == shellWord) return true;
    // The shell would expand it first: only running it tells.
    if (word.find_first_of("'\"\\$`*?[~{") != std::string_view::npos) return true;
    const std::string name(word);
    // A name with a slash is never looked up in PATH; a relative one counts from the current
    // folder.
    if (name.find('/') != std::string::npos) {
        if (ExecutableFile(name)) return true;
        reason = "the power-cycle command's program " + name + " is no executable file";
        return false;
    }
    const char* path = std::getenv("PATH");
    // An unset PATH gets a default, while an empty one is a single empty folder.
    std::string_view folders = path ? path : "/usr/bin:/bin";
    while (true) {
        const size_t colon = folders.find(':');
        const std::string folder(folders.substr(0, colon));
        // An empty folder in PATH, as in "/bin::/usr/bin", means the current one.
        if (ExecutableFile((folder.empty() ? "." : folder) + "/" + name)) return true;
        if (colon == std::string_view::npos) break;
        folders = folders.substr(colon + 1);
    }
    reason = "the power-cycle command's program " + name + " is not found in PATH";
    return false;
}
