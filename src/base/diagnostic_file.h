#pragma once
// Files the operator names for diagnostics (a simulator profile or state
// file, a trace, a USB recording, a replay) are read whole or appended to:
// a FIFO would hold the program on its open or read forever, and a device
// such as /dev/zero never ends. Both are refused before they are opened.

#include <string>

// An input: a regular file (links followed). False with a one-line reason
// ("is not a regular file", "is a directory", the system's error text).
bool CheckDiagnosticInput(const std::string& path, std::string& reason);

// An output: a regular file, or a name that does not exist yet.
bool CheckDiagnosticOutput(const std::string& path, std::string& reason);
