#pragma once
// The power cycle after a module that the device only takes up at a
// restart: let go of the device, have it restart, ask the operator to
// power-cycle it, wait, open it again by its label, and see that it really
// restarted into the module just written. The device stays marked as held
// by this program throughout.

#include <string>

class JobReporter;
class WizardSession;
struct ImageSlot;

// The job's stop message, or empty when the device is open again and runs
// `written`: the operator gave up on a device that did not come back,
// another program holds the device by now, or the device did not restart.
std::string RunPowerCycle(WizardSession& session, JobReporter& reporter, const ImageSlot& written, bool series78);
