/*
 * Runs this same program again with other arguments and collects what it prints and its exit
 * status. Start, then reading until both outputs are closed, then Wait is the order that keeps the
 * child from blocking on a full pipe.
 */
#include "cli/own_program_run.h"

#include "base/child_process.h"
#include "base/program_directory.h"

OwnProgramRun RunOwnProgram(const std::vector<std::string>& args, const std::vector<std::string>& environment) {
    OwnProgramRun run;
    ChildStart start;
    start.program = ProgramPath();
    // An early return leaves `started` false, which is how a caller tells a failed start from a
    // child that ran and failed.
    if (start.program.empty()) return run;
    start.args = {"kpxupdate"};
    start.args.insert(start.args.end(), args.begin(), args.end());
    start.environment = environment;
    Subprocess child;
    if (!child.Start(start)) return run;
    run.started = true;
    // Both pipes at once, so a child that fills one never waits on the other.
    ChildOutputs outputs;
    outputs.Add(child, 0);
    while (outputs.Open()) {
        const ChildEvent event = outputs.Next(false);
        if (event.kind == ChildEvent::Kind::Output) run.out += event.bytes;
        if (event.kind == ChildEvent::Kind::Errors) run.err += event.bytes;
        if (event.kind == ChildEvent::Kind::Nothing) break;
    }
    run.exitStatus = child.Wait().exitStatus;
    return run;
}
