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

// How it ended: the job's stop message, or empty when the device is open
// again and runs `written` (the operator gave up on a device that did not
// come back, another program holds the device by now, or the device did not
// restart); stopped: the operator's stop ended the wait.
struct PowerCycleEnd {
    std::string failure;
    bool stopped = false;
};
PowerCycleEnd RunPowerCycle(WizardSession& session, JobReporter& reporter, const ImageSlot& written, bool series78);
