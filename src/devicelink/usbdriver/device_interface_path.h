#pragma once
// The device interface paths every backend hands to discovery, in the
// Windows form the discovery logic reads its ids from.

#include <string>

// "\\?\usb#vid_7e5d&pid_0300#<serial>#{8d3f2a61-4c7e-4b19-9a05-e26b7c1d4f90}"
std::string DeviceInterfacePath(const std::string& serial);

// True for the instruments' interface class GUID, in any letter case.
bool IsKpxInterfaceClass(const char* interfaceGuid);
