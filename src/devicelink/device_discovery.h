#pragma once
// Lists the attached instruments and tells which of them a program already
// holds (the per-user lock of CAutoLock).

#include <string>
#include <vector>

#include "devicelink/usbdriver/usb_driver.h"

namespace kpx::devicelink {

// Searched case-sensitively in every device interface path.
constexpr char kDevicePathMatch[] = "vid_7e5d&pid_0300";
// The id starts after the match and its one separating character.
constexpr size_t kDeviceIdOffset = 18;
constexpr size_t kDeviceIdLength = 8;
constexpr char kInUseMark[] = "< in use >";

}  // namespace kpx::devicelink

struct DeviceEntry {
    char name[kpx::usb::kDeviceNameBufferSize];  // the driver's name, or kInUseMark
    char id[17];                                 // 8 characters used
};

// The upper-cased device id of an interface path; false when the path does
// not carry the match.
bool DeviceIdFromPath(const std::string& path, std::string& id);

// One entry per matching interface, in the bus's order; empty when the list
// cannot be had.
std::vector<DeviceEntry> EnumerateDevices(const char* interfaceGuid);

// The same entries with the interface path each came from and whether its
// lock is held elsewhere (the name then being kInUseMark), as values.
struct DiscoveredDevice {
    DeviceEntry entry;
    std::string path;
    bool inUse = false;
    std::string lockProblem;  // CAutoLock::Problem: why the lock could not even be tried
};
std::vector<DiscoveredDevice> DiscoverDevices(const char* interfaceGuid);
