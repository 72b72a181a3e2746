#pragma once
// The bench's own power switch: a command the operator names
// (--power-cycle-command) that switches an instrument off and on, run at
// each power-cycle instruction of the job in place of a person.
//
// The command runs as written, through /bin/sh -c (on Windows as a command
// line of its own, with no command interpreter unless it names one: cmd
// puts %VARIABLES% into the text before it reads it), with the instrument in
// its environment only (KPX_LABEL, KPX_SERIAL, KPX_PORT): the serial and the
// label come from the device, so they are never put into the command text,
// where a shell would read them as code.

#include <string>

struct PowerCycleTarget {
    std::string label;   // "KPX-630 [A1B2C3D4]"
    std::string serial;  // "A1B2C3D4"
    std::string port;    // "1-4.2"; empty when the bus cannot tell
};

struct Instrument;
// The instrument as the command's environment names it.
PowerCycleTarget PowerCycleTargetOf(const Instrument& instrument);

struct PowerCycleRun {
    bool ok = false;
    std::string failure;  // why not: "exited with status 3", "did not end within 120 s"...
};

// Runs the command and waits for it, at most timeoutSeconds of real time
// (the command acts in the real world even when this process runs on
// virtual time); on the time-out the command and everything it started are
// killed. Its output goes to stderr, so stdout keeps only this program's
// own lines; it reads nothing.
PowerCycleRun RunPowerCycleCommand(const std::string& command, const PowerCycleTarget& target, int timeoutSeconds);
