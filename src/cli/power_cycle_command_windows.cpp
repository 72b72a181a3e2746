#include "cli/power_cycle_command.h"

// The command would run through a shell of the bench's choosing; the
// Windows build starts no child processes yet, so the power cycle fails and
// the job stops rather than go on with an instrument that was not cycled.
PowerCycleRun RunPowerCycleCommand(const std::string&, const PowerCycleTarget&, int) {
    return {false, "power-cycle commands cannot run in this Windows build"};
}
