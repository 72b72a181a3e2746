#pragma once
// The program's arguments as UTF-8 text, once, at start. POSIX passes them
// as the bytes they are. A Windows program's main() gets them in the ANSI
// code page, where a name outside it ("Überblick.rbf" on a Cyrillic system,
// any Cyrillic name on a Western one) is already lost: its file reads the
// UTF-16 command line and splits it by the rules the C runtime applies
// (command_line_quoting.h).

#include <string>
#include <vector>

std::vector<std::string> ProgramArguments(int argc, char** argv);

// The arguments in the form main() takes them; the pointers stay valid as
// long as args does.
std::vector<const char*> ArgumentPointers(const std::vector<std::string>& args);
