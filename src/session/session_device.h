#pragma once
// Opening the operator's choice into a session.

#include <string>

class WizardSession;

// Locks, opens and identifies the chosen device into the session's
// DeviceChannel, modelName and deviceLabel (the last two once the device is
// open and bound, also when it then fails to answer). Series 7 and 8 must
// answer on the data pair; older models are put into ISP mode at once.
bool OpenSelectedDevice(WizardSession& session, const std::string& label);
// The same into the process-wide session.
bool OpenSelectedDevice(const std::string& label);
