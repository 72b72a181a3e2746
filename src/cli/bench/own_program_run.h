#pragma once
// Runs this program again as a child (kpxupdate doctor --bundle gathers the
// output of its own commands this way): the arguments go straight to the
// new process, never through a shell, so no text in them is ever a command.

#include <string>
#include <vector>

#include "base/child_process.h"

using OwnProgramRun = ChildTranscript;

// args: the arguments after the program name. environment: "NAME=VALUE"
// entries set for the child, and "NAME" alone for one it must not inherit.
// stdin is the null device.
OwnProgramRun RunOwnProgram(const std::vector<std::string>& args, const std::vector<std::string>& environment);
