#pragma once
// The physical order of devices on Windows, from the location path the
// system keeps for each ("PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(2)#USB(4)":
// the controller, the root hub, then the hub ports from the root). Sorting
// by it keeps an instrument at its place in the list when it re-enumerates,
// as the bus and port order does on Linux.

#include <string>
#include <vector>

struct LocatedInterface {
    std::string path;      // the device interface path
    std::string location;  // its device's first location path; empty when the system has none
};

// Below zero when a comes before b. Segment by segment: the name, then the
// number in its brackets by value (USB(2) before USB(10)); a path that ends
// earlier, the hub above its ports, comes first.
int CompareLocationPaths(const std::string& a, const std::string& b);

// Located devices in the order of their location paths, the others after
// them in the order they came in.
void OrderByLocation(std::vector<LocatedInterface>& interfaces);
