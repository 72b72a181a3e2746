#pragma once
// The device interface paths every backend hands to discovery, in the
// Windows form the discovery logic reads its ids from.

#include <cstdint>
#include <string>

// "\\?\usb#vid_7e5d&pid_0300#<serial>#{8d3f2a61-4c7e-4b19-9a05-e26b7c1d4f90}"
std::string DeviceInterfacePath(const std::string& serial);

// True for the instruments' interface class GUID, in any letter case.
bool IsKpxInterfaceClass(const char* interfaceGuid);

// What a device interface path of a USB device names. Windows spells the
// letters of a path as it pleases (upper or lower case); the parts keep the
// path's own spelling, the ids are numbers.
struct InterfacePathParts {
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    std::string serial;         // the device's instance id part: its serial number when it has one
    std::string interfaceGuid;  // with its braces
};

// "\\?\usb#vid_XXXX&pid_XXXX[&mi_XX]#<serial>#{guid}", the prefix "\\?\" or
// "\\.\" optional, letters in any case; false for anything else.
bool ParseDeviceInterfacePath(const std::string& path, InterfacePathParts& parts);

// A GUID's fields, from its text "{8D3F2A61-4C7E-4B19-9A05-E26B7C1D4F90}"
// (braces optional, hex digits in any case).
struct GuidFields {
    uint32_t data1 = 0;
    uint16_t data2 = 0;
    uint16_t data3 = 0;
    uint8_t data4[8] = {};
};
bool ParseGuid(const std::string& text, GuidFields& guid);
