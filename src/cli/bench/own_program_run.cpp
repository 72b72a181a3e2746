/*
 * Starts this same executable again with the given arguments and environment changes, and hands
 * back what RunToEnd returns.
 */
#include "cli/bench/own_program_run.h"

#include "base/program_directory.h"

OwnProgramRun RunOwnProgram(const std::vector<std::string>& args, const std::vector<std::string>& environment) {
    ChildStart start;
    start.program = ProgramPath();
    // Without a known program path nothing is started and the transcript is a default one.
    if (start.program.empty()) return {};
    start.args = {"kpxupdate"};
    start.args.insert(start.args.end(), args.begin(), args.end());
    start.environment = environment;
    return RunToEnd(start);
}
