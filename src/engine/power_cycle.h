#pragma once
// The power cycle after a module that the device only takes up at a
// restart: let go of the device, have it restart, ask the operator to
// power-cycle it, wait, and open it again by its label.

class JobReporter;
class WizardSession;

// False when the operator gave up on a device that did not come back.
bool RunPowerCycle(WizardSession& session, JobReporter& reporter);
