/*
 * Runs the operator's command as a child process and polls it until it ends or its time is up.
 * Only an end without a signal and with status 0 counts as success. The failure texts have no
 * subject, so that a caller can put "the command" in front of them.
 */
#include "cli/bench/power_cycle_command.h"

#include "devicelink/instrument.h"

#include "base/child_process.h"
#include "base/clock.h"
#include "base/format.h"

namespace {

constexpr uint32_t kPollMs = 20;

std::string EndText(const ChildEnd& end) {
    if (end.signal != 0) return Format("was ended by signal %d", end.signal);
    // A signal has been ruled out above, so a negative status here is not an ordinary exit.
    if (end.exitStatus >= 0) return Format("exited with status %d", end.exitStatus);
    return Format("ended abnormally (status %d)", end.exitStatus);
}

}  // namespace

PowerCycleRun RunPowerCycleCommand(const std::string& command, const PowerCycleTarget& target, int timeoutSeconds) {
    PowerCycleRun run;
    ChildStart start = OperatorCommand(command);
    // The instrument's variables in place of any inherited ones.
    start.environment = {"KPX_LABEL=" + target.label, "KPX_SERIAL=" + target.serial, "KPX_PORT=" + target.port};
    start.output = ChildOutput::ToErrors;
    start.errors = ChildOutput::Inherit;
    // A group of its own, so a time-out ends what the command started too.
    start.ties = ChildTies::OwnGroup;
    Subprocess child;
    std::string failure;
    if (!child.Start(start, &failure)) {
        run.failure = "could not be started: " + failure;
        return run;
    }

    SystemClock realTime;
    // The cast comes before the multiplication because microseconds outgrow a 32-bit int: 3600 s
    // are 3,600,000,000.
    const uint64_t deadlineUs = realTime.NowUs() + uint64_t(timeoutSeconds) * 1000000;
    while (true) {
        // Asked before the deadline is tested, so a command that ended during the last sleep is
        // judged by its status and not reported as late.
        if (const std::optional<ChildEnd> end = child.Ended()) {
            run.ok = end->signal == 0 && end->exitStatus == 0;
            if (!run.ok) run.failure = EndText(*end);
            return run;
        }
        if (realTime.NowUs() >= deadlineUs) {
            child.Terminate();
            child.Wait();
            run.failure = Format("did not end within %d s", timeoutSeconds);
            return run;
        }
        realTime.SleepMs(kPollMs);
    }
}

PowerCycleTarget PowerCycleTargetOf(const Instrument& instrument) {
    return {instrument.Label(), instrument.serial, instrument.port};
}
