/*
 * Cuts the program name from the front of the command line and asks the system's own search
 * whether it exists, trying several extensions in turn. Nothing is started.
 */
#include <windows.h>

#include <vector>

#include "base/wide_text_windows.h"
#include "cli/options/power_cycle_program.h"

bool PowerCycleProgramFound(const std::string& command, std::string& reason) {
    // The first word as CreateProcess takes it: quoted, or up to a blank.
    const size_t start = command.find_first_not_of(" \t");
    // A blank command passes, as there is no program to look for.
    if (start == std::string::npos) return true;
    std::string name;
    if (command[start] == '"') {
        const size_t close = command.find('"', start + 1);
        // Without a closing quote the rest of the line is the name. For "a b" 3 the quotes are at
        // 0 and 4, so 3 characters are taken.
        name = command.substr(start + 1, close == std::string::npos ? std::string::npos : close - start - 1);
    } else {
        name = command.substr(start, command.find_first_of(" \t", start) - start);
    }
    std::vector<wchar_t> found(MAX_PATH);
    const std::wstring wide = WideFromUtf8(name);
    for (const wchar_t* extension : {L".exe", L".cmd", L".bat", L".com"}) {
        // The extension is added only to a name that has none. A path too long for the buffer
        // returns the size needed, which is not 0 and so counts as found.
        if (SearchPathW(nullptr, wide.c_str(), extension, static_cast<DWORD>(found.size()), found.data(), nullptr) != 0)
            return true;
    }
    reason = "the power-cycle command's program " + name + " is not found";
    return false;
}
