/*
 * Starts the program again as a child and pumps events from one loop until the child's outputs
 * have closed: output goes to the matching stream here, terminal input goes down the child's stdin
 * pipe. A stop signal travels separately, through a handler that lives only as long as the loop.
 * The child's end then becomes this process's own.
 */
#include "cli/fleet/console_relay.h"

#include <csignal>
#include <cstdio>

#include "base/child_process.h"
#include "base/console.h"
#include "base/program_directory.h"
#include "base/stop_signals.h"
#include "cli/terminal/cli_output.h"

namespace {

void WriteOut(std::FILE* stream, const std::string& bytes) {
    // A reader that went away drops the text; the child goes on.
    std::fwrite(bytes.data(), 1, bytes.size(), stream);
    // Without the flush, a prompt that has no newline could sit in the buffer while the child
    // waits for its answer.
    std::fflush(stream);
}

}  // namespace

std::optional<int> RunInRelayedChild(const std::vector<std::string>& args) {
    ChildStart start;
    start.program = ProgramPath();
    if (start.program.empty() || args.empty()) return std::nullopt;
    start.args = args;
    start.input = ChildInput::Pipe;
    start.ties = ChildTies::StoppedByParent;
    start.parentEndStops = true;
    start.environment = {std::string(kRelayedConsoleVariable) + "=" + RelayedConsoleText()};
    Subprocess child;
    std::string failure;
    if (!child.Start(start, &failure)) {
        PrintWarning("the update runs in this console's own process (" + failure +
                     "): closing the console ends it at once");
        return std::nullopt;
    }
    ChildOutputs outputs;
    outputs.Add(child, 0);
    {
        // Each of the operator's stops is the child's to count: the first
        // finishes the operation in progress, a second ends it at once.
        StopSignals signals([&child](int) { child.Signal(SIGINT); });
        bool terminalOpen = true;
        while (outputs.Open()) {
            const ChildEvent event = outputs.Next(terminalOpen);
            switch (event.kind) {
                case ChildEvent::Kind::Output: WriteOut(stdout, event.bytes); break;
                case ChildEvent::Kind::Errors: WriteOut(stderr, event.bytes); break;
                case ChildEvent::Kind::Terminal:
                    if (event.bytes.empty()) {
                        // Empty bytes mean the terminal's input has ended: the child must see that
                        // end too, and Next is no longer asked to read there.
                        terminalOpen = false;
                        child.CloseInput();
                    } else {
                        child.WriteInput(event.bytes);
                    }
                    break;
                case ChildEvent::Kind::Woken: break;
                case ChildEvent::Kind::Nothing: break;
                // Next waits without a limit here.
                case ChildEvent::Kind::TimedOut: break;
            }
        }
    }
    // The handler is gone by now, so no signal can reach the id of a child already reaped.
    const ChildEnd end = child.Wait();
    if (end.signal != 0) EndBySignal(end.signal);
    return end.exitStatus;
}
