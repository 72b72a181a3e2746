#pragma once
// A bench's power map proven: with every instrument idle and held by this
// program, the bench's power-cycle command is run once for each port, and
// each instrument is seen either to have left the bus and come back (its
// connection changed) or not. The map is right when each command restarted
// its own instrument and no other.

#include <string>
#include <vector>

#include "cli/bench/power_cycle_command.h"

struct PowerMapRow {
    PowerCycleTarget target;              // the instrument the command was run for
    std::string commandFailure;           // how the command failed; empty when it ran
    std::vector<std::string> restarted;   // labels of the instruments seen to leave and come back
    std::vector<std::string> notBack;     // labels of those that left and were not back in time
    bool ownRestarted = false;            // the instrument the command was run for was among them
    bool ok = false;                      // it restarted its own instrument, and no other
};

struct PowerMapProof {
    bool ok = false;
    std::string problem;  // why nothing could be proven (no instrument, one in use); empty otherwise
    std::vector<PowerMapRow> rows;
};

// Cycles each attached instrument's port once through the command, one at a
// time; the bus must be ready.
PowerMapProof ProvePowerMap(const std::string& command, int timeoutSeconds);

// The proof as a table ("port", "instrument", "went away and came back",
// "verdict") on stdout, or one JSON line per port and one for the whole.
void ShowPowerMap(const PowerMapProof& proof, bool json);
