/*
 * Picks the first instrument whose port text equals the given one, or lists where the attached
 * ones sit.
 */
#include "cli/choice/port_choice.h"

#include "cli/terminal/exit_status.h"

DevicePick PickByPort(const std::vector<ListedDevice>& devices, const std::string& port) {
    DevicePick pick;
    for (const ListedDevice& device : devices) {
        // An unknown port never matches, even an empty request. The state is not looked at; that
        // is left to the caller.
        if (device.instrument.port.empty() || device.instrument.port != port) continue;
        pick.found = true;
        pick.device = device;
        return pick;
    }
    pick.exitStatus = kExitFailure;
    pick.message = "no instrument at port " + port;
    std::string attached;
    for (const ListedDevice& device : devices)
        attached += "\n  " + (device.instrument.port.empty() ? std::string("(port unknown)") : device.instrument.port) + "  " + device.label;
    if (!attached.empty()) pick.message += "; attached:" + attached;
    return pick;
}
