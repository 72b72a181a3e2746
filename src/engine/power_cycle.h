#pragma once
// The power cycle after a module that the device only takes up at a
// restart: let go of the device, have it restart, ask the operator to
// power-cycle it, wait, and open it again by its label. The device stays
// marked as held by this program throughout.

class JobReporter;
class WizardSession;

// The job's stop message, or null when the device is open again: the
// operator gave up on a device that did not come back, or another program
// holds the device by now.
const char* RunPowerCycle(WizardSession& session, JobReporter& reporter);
