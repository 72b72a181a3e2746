#pragma once
// Instruments chosen by the physical port they sit in (--port 1-4.2), as a
// bench knows them by their places on its hubs.

#include <string>
#include <vector>

#include "cli/choice/device_choice.h"

// The instrument at that port, as discovery found it; when none sits there, exit status 1 and a message listing where the attached ones are.
DevicePick PickByPort(const std::vector<ListedDevice>& devices, const std::string& port);
