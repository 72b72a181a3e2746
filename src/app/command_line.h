#pragma once
// The three start modes. The keywords are case-sensitive, need no separator
// after them, and quotation marks are kept as typed.

#include <string>
#include <string_view>

class WizardSession;

inline constexpr std::string_view kConfigKeyword = "config";
inline constexpr std::string_view kExportKeyword = "export";

// The start modes as the parser tells them apart, which the manual page and
// the bash completion are written from at build time.
struct StartModeEntry {
    std::string_view keyword;   // empty: the line begins with neither keyword
    std::string_view argument;  // what may follow
    bool fileArgument;          // the argument names a file
    std::string_view text;      // what the mode does, one sentence without its full stop
};
inline constexpr StartModeEntry kStartModes[] = {
    {"", "PACKAGE", true,
     "Restricted mode: the firmware update only, with the module choice fixed; PACKAGE names a main package file "
     "to use instead of the built-in one"},
    {kConfigKeyword, "PACKAGE", true,
     "Configuration mode: the operator chooses between updating the firmware and changing the device "
     "configuration, and may change the module choice"},
    {kExportKeyword, "MODEL", false, "Export mode: only saves the main package for one model (default KPX-630)"},
};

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
