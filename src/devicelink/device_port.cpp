/*
 * Resolves an id to a port by walking the interface paths, skipping those that yield no id, and
 * asking the bus about the first match.
 */
#include "devicelink/device_port.h"

#include <vector>

#include "devicelink/device_discovery.h"
#include "devicelink/usbdriver/usb_driver.h"

using namespace kpx;

std::string DevicePortPath(const std::string& id) {
    UsbBus& bus = ProcessUsbBus();
    std::vector<std::string> paths;
    if (id.empty() || !bus.InterfacePaths(usb::kKpxInterfaceGuid, paths)) return {};
    for (const std::string& path : paths) {
        std::string pathId;
        if (DeviceIdFromPath(path, pathId) && pathId == id) return bus.PortPath(path);
    }
    return {};
}
