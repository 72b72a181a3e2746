#pragma once
// A Windows program receives one command line and splits it into its
// arguments itself, by the rules of CommandLineToArgvW and the C runtime:
// these texts put an argument vector into such a line so that each program
// gets back exactly the arguments it was given, and split an operator's
// command line the same way. Pure text, so the rules are tested on every
// platform.

#include <string>
#include <vector>

// One argument (not the first) as the line must carry it: unchanged when it
// has no blank and no quote, else in quotes with the backslashes before a
// quote, and before the closing one, doubled.
std::string QuoteWindowsArgument(const std::string& argument);

// The whole line: args[0], the program's name, is read by other rules (up to
// the next quote when quoted, no escapes), so it is only put in quotes.
std::string WindowsCommandLine(const std::vector<std::string>& args);

// The arguments a program finds in the line, the first one included.
std::vector<std::string> SplitWindowsCommandLine(const std::string& line);
