#include "devicelink/device_discovery.h"

#include <cstring>

#include "devicelink/auto_lock.h"
#include "log/log.h"

using namespace kpx;

namespace {

char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

bool DeviceIdFromPath(const std::string& path, std::string& id) {
    const size_t match = path.find(devicelink::kDevicePathMatch);
    if (match == std::string::npos) return false;
    id.clear();
    // Stops at a zero byte as the zero-terminated path of the driver would.
    for (size_t at = match + devicelink::kDeviceIdOffset;
         at < path.size() && path[at] != '\0' && id.size() < devicelink::kDeviceIdLength; ++at)
        id.push_back(UpperAscii(path[at]));
    return true;
}

std::vector<DeviceEntry> EnumerateDevices(const char* interfaceGuid) {
    std::vector<DeviceEntry> entries;
    for (const DiscoveredDevice& found : DiscoverDevices(interfaceGuid)) entries.push_back(found.entry);
    return entries;
}

std::vector<DiscoveredDevice> DiscoverDevices(const char* interfaceGuid) {
    std::vector<DiscoveredDevice> entries;
    UsbBus& bus = ProcessUsbBus();
    std::vector<std::string> paths;
    if (!bus.InterfacePaths(interfaceGuid, paths)) return entries;
    bool folderChecked = false;
    for (const std::string& path : paths) {
        std::string id;
        if (!DeviceIdFromPath(path, id)) continue;
        // An unusable lock folder marks every device as in use; say once why.
        if (!folderChecked) {
            folderChecked = true;
            std::string problem;
            if (!LockFolderUsable(problem))
                LogMessage(kLogError, "Lock folder %s cannot be used: %s", LockFolderPath().c_str(), problem.c_str());
        }
        DiscoveredDevice found{{}, path, false, {}};
        DeviceEntry& entry = found.entry;
        std::memcpy(entry.id, id.data(), id.size());
        // Only a lock held elsewhere marks the device; an id that cannot be
        // locked counts as held. Ours is kept across the name request, so no
        // other program can take the device in between, and let go after it.
        const CAutoLock lock(id);
        if (!lock.Held()) {
            found.inUse = true;
            found.lockProblem = lock.Problem();
            if (!found.lockProblem.empty()) LogMessage(kLogError, "Device %s: %s", id.c_str(), found.lockProblem.c_str());
            std::memcpy(entry.name, devicelink::kInUseMark, sizeof devicelink::kInUseMark);
        } else {
            // The result is not looked at: a failed request leaves the name
            // empty and the label then starts with the blank.
            bus.RequestDeviceName(path, entry.name);
            entry.name[usb::kDeviceNameBufferSize - 1] = '\0';
        }
        entries.push_back(std::move(found));
    }
    return entries;
}
