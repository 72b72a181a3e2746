#pragma once
// The three start modes. The keywords are case-sensitive, need no separator
// after them, and quotation marks are kept as typed.

#include <string>
#include <string_view>

class WizardSession;

struct CommandLineModes {
    bool restrictedMode = true;
    bool exportMode = false;
    std::string modelName;    // export mode only
    std::string packagePath;  // never in export mode
};

// The argument tail as the wizard sees it: the program's arguments joined
// with single blanks (argv[0] excluded). Bytes pass through unchanged.
std::string ArgumentTail(int argc, const char* const* argv);

CommandLineModes ParseCommandLine(std::string_view tail);

// Writes the four command-line fields of the session.
void ApplyCommandLine(std::string_view tail, WizardSession& session);
