#pragma once
// What kpxupdate does at the job's power-cycle instruction before anyone is
// asked: with --power-cycle-command, the bench switches the instrument off
// and on and nobody is asked; with --yes alone, it says that confirming the
// instruction cycled nothing.

#include <functional>
#include <optional>

#include "base/prompter.h"
#include "cli/options/cli_options.h"
#include "cli/bench/power_cycle_command.h"

class WizardSession;

// The answer to the instruction, or none when it is to be answered as usual
// (a terminal, --yes, the parent). A command that fails answers Cancel:
// the job then stops, as an instrument that was not power-cycled keeps
// running its old firmware.
using InstructionHandler = std::function<std::optional<PromptAnswer>()>;

// The session tells a stop that comes while the command runs.
InstructionHandler BenchPowerCycle(const CliOptions& options, const PowerCycleTarget& target,
                                   WizardSession& session);
