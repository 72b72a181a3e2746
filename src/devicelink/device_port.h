#pragma once
// Where an instrument sits: the physical port path of the attached
// instrument with a device id, as the bus tells it. A bench knows its
// instruments by the hub port they are plugged into.

#include <string>

// "1-4.2", or empty when no attached instrument has that id (compared as
// DeviceIdFromPath upper-cases it) or the bus cannot tell its port.
std::string DevicePortPath(const std::string& id);
