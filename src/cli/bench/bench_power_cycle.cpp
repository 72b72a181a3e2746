/*
 * Picks, from the options, who deals with the job's power-cycle instruction. A configured command
 * comes before --yes: its handler runs the command and turns success into Ok and failure into
 * Cancel. With --yes alone the handler only warns and gives no answer of its own. With neither,
 * the returned handler is empty, so a caller must test it before calling it.
 */
#include "cli/bench/bench_power_cycle.h"

#include <cstdio>

#include "cli/terminal/cli_output.h"
#include "session/wizard_session.h"

InstructionHandler BenchPowerCycle(const CliOptions& options, const PowerCycleTarget& target,
                                   WizardSession& session) {
    if (!options.powerCycleCommand.empty()) {
        session.powerCycleCommandSeconds = options.powerCycleTimeoutSeconds;
        // The command, time-out and target are copied, so the handler does not depend on the
        // options afterwards; the session is held by reference and must outlive the handler.
        return [command = options.powerCycleCommand, timeout = options.powerCycleTimeoutSeconds, target,
                json = options.json, &session]() -> std::optional<PromptAnswer> {
            if (!json) std::fprintf(stderr, "(power cycle: running %s)\n", command.c_str());
            // A stop meanwhile waits for the command: a switch cut off half
            // way could leave the instrument without power.
            session.jobPhase = StopPhase::PowerCycleCommand;
            const PowerCycleRun run = RunPowerCycleCommand(command, target, timeout);
            session.jobPhase = StopPhase::Writing;
            if (run.ok) return PromptAnswer::Ok;
            PrintError("the power-cycle command " + run.failure + ": " + target.label +
                       " was not power-cycled; the job stops");
            return PromptAnswer::Cancel;
        };
    }
    if (options.yes) {
        return [label = target.label]() -> std::optional<PromptAnswer> {
            PrintWarning("--yes confirmed the power-cycle instruction, but nothing was power-cycled: " + label +
                         " runs what it was just given only after its power is switched off and on "
                         "(--power-cycle-command does it on a bench)");
            return std::nullopt;
        };
    }
    return {};
}
