/*
 * Lets an instrument be chosen by where it is plugged in. AddPortPaths must run first, because
 * PickByPort compares only the ports already stored in the list.
 */
#include "cli/port_choice.h"

#include "cli/exit_status.h"
#include "devicelink/device_port.h"

void AddPortPaths(std::vector<ListedDevice>& devices) {
    for (ListedDevice& device : devices) device.port = DevicePortPath(device.serial);
}

DevicePick PickByPort(const std::vector<ListedDevice>& devices, const std::string& port) {
    DevicePick pick;
    for (const ListedDevice& device : devices) {
        // An instrument whose port is unknown never matches, not even an empty request.
        if (device.port.empty() || device.port != port) continue;
        pick.found = true;
        pick.device = device;
        return pick;
    }
    pick.exitStatus = kExitFailure;
    pick.message = "no instrument at port " + port;
    std::string attached;
    // The message lists what is attached, including instruments without a known port, so the
    // reader can correct the choice.
    for (const ListedDevice& device : devices)
        attached += "\n  " + (device.port.empty() ? std::string("(port unknown)") : device.port) + "  " + device.label;
    if (!attached.empty()) pick.message += "; attached:" + attached;
    return pick;
}
