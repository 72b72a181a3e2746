#include "devicelink/device_discovery.h"

#include <cstring>

#include "devicelink/auto_lock.h"

using namespace kpx;

namespace {

char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

bool DeviceIdFromPath(const std::string& path, std::string& id) {
    const size_t match = path.find(devicelink::kDevicePathMatch);
    if (match == std::string::npos) return false;
    id.clear();
    // Stops at a zero byte as the zero-terminated path of the driver would.
    for (size_t at = match + devicelink::kDeviceIdOffset; at < path.size() && path[at] != '\0' && id.size() < devicelink::kDeviceIdLength;
         ++at)
        id.push_back(UpperAscii(path[at]));
    return true;
}

std::vector<DeviceEntry> EnumerateDevices(const char* interfaceGuid) {
    std::vector<DeviceEntry> entries;
    UsbBus& bus = ProcessUsbBus();
    std::vector<std::string> paths;
    if (!bus.InterfacePaths(interfaceGuid, paths)) return entries;
    for (const std::string& path : paths) {
        std::string id;
        if (!DeviceIdFromPath(path, id)) continue;
        DeviceEntry entry{};
        std::memcpy(entry.id, id.data(), id.size());
        // Take the lock and let it go at once: only a lock held elsewhere
        // marks the device. An id that cannot be locked counts as held.
        const bool inUse = !CAutoLock(id).Held();
        if (inUse) {
            std::memcpy(entry.name, devicelink::kInUseMark, sizeof devicelink::kInUseMark);
        } else {
            // The result is not looked at: a failed request leaves the name
            // empty and the label then starts with the blank.
            bus.RequestDeviceName(path, entry.name);
            entry.name[usb::kDeviceNameBufferSize - 1] = '\0';
        }
        entries.push_back(entry);
    }
    return entries;
}
