/*
 * Converts the process's UTF-16 command line to UTF-8 and splits it, falling back to argv when
 * there is none.
 */
#include <windows.h>

#include "base/command_line_quoting.h"
#include "base/program_arguments.h"
#include "base/wide_text_windows.h"

std::vector<std::string> ProgramArguments(int argc, char** argv) {
    const wchar_t* const line = GetCommandLineW();
    if (line == nullptr) return {argv, argv + argc};
    std::vector<std::string> args = SplitWindowsCommandLine(Utf8FromWide(line));
    // A split that yields nothing still gives one entry, the program name's place.
    if (args.empty()) args.emplace_back(argc > 0 ? argv[0] : "");
    return args;
}
