#pragma once
// Opening the operator's choice into the process-wide session.

#include <string>

// Locks, opens and identifies the chosen device into the session's
// DeviceChannel, modelName and deviceLabel (the last two once the device is
// open and bound, also when it then fails to answer). Series 7 and 8 must
// answer on the data pair; older models are put into ISP mode at once.
bool OpenSelectedDevice(const std::string& label);
