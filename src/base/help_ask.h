#pragma once
// Windows' own way of asking a program for its help: "/?", and "-?" beside
// it. The command-line programs take both as --help on every system (a
// question mark is no file name on Windows, and no option anywhere).

#include <string_view>

inline bool AsksForHelpTheWindowsWay(std::string_view argument) { return argument == "/?" || argument == "-?"; }
