/*
 * Copies the argc entries of argv into strings, byte for byte.
 */
#include "base/program_arguments.h"

std::vector<std::string> ProgramArguments(int argc, char** argv) { return {argv, argv + argc}; }
