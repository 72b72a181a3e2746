#pragma once
// Whether the program of a --power-cycle-command can be found and run, found
// before the job writes anything: a command that cannot start is otherwise
// met only at the first power cycle, after the first module is written, on
// every instrument.

#include <string>

// POSIX: the first word as /bin/sh takes it (after NAME=VALUE assignments),
// a shell builtin or keyword, a path to an executable regular file, or a
// name found so in PATH. A first word the shell would expand (quotes, $,
// globs) is left to the shell. Windows: the platform's search for a program.
// False with a one-line reason.
bool PowerCycleProgramFound(const std::string& command, std::string& reason);
