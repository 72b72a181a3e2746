/*
 * Runs a child to its end on the calling thread, gathering both output streams before collecting
 * its exit status.
 */
#include "base/child_process.h"

ChildTranscript RunToEnd(const ChildStart& start) {
    ChildTranscript run;
    Subprocess child;
    if (!child.Start(start)) return run;
    run.started = true;
    ChildOutputs outputs;
    outputs.Add(child, 0);
    while (outputs.Open()) {
        const ChildEvent event = outputs.Next(false);
        if (event.kind == ChildEvent::Kind::Output) run.out += event.bytes;
        if (event.kind == ChildEvent::Kind::Errors) run.err += event.bytes;
        if (event.kind == ChildEvent::Kind::Nothing) break;
    }
    // Waits only after the pipes are drained: a child blocked on a full pipe would never end.
    run.exitStatus = child.Wait().exitStatus;
    return run;
}
