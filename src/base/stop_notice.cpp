/*
 * Builds the texts an operator reads when a stop signal arrives during a job; the code returns
 * strings and leaves showing them to the caller. The phase picks the wording.
 */
#include "base/format.h"
#include "base/stop_signals.h"

std::string StopNotice(const std::string& label, StopPhase phase, int commandSeconds) {
    switch (phase) {
        case StopPhase::PowerCycleCommand:
            // Callers in this phase pass commandSeconds: 30 reads "at most 30 s", while the
            // default 0 would read "at most 0 s".
            return Format(
                "\nStopping: the power-cycle command for %s is running; the job waits for it (at most %d s), then "
                "stops. Interrupt again to stop at once.\n",
                label.c_str(), commandSeconds);
        case StopPhase::PowerCycleWait:
            return Format(
                "\nStopping: %s is between modules, waiting to come back from its power cycle; the job stops now "
                "and the next update writes what is left.\n",
                label.c_str());
        // Falls to the text after the switch, which also serves a value outside the enum.
        case StopPhase::Writing: break;
    }
    return Format(
        "\nStopping now would leave %s half-programmed: the operation in progress finishes, then the job stops. "
        "Interrupt again to stop at once.\n",
        label.c_str());
}

std::string StoppedAtOnceNotice(const std::string& label) {
    return Format("\nStopped at once: %s may be half-programmed; run the update again (kpxupdate history shows what "
                  "was written).\n",
                  label.c_str());
}
