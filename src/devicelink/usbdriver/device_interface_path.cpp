#include "devicelink/usbdriver/device_interface_path.h"

#include <strings.h>

#include "devicelink/usbdriver/usb_driver.h"

std::string DeviceInterfacePath(const std::string& serial) {
    return "\\\\?\\usb#vid_7e5d&pid_0300#" + serial + "#{8d3f2a61-4c7e-4b19-9a05-e26b7c1d4f90}";
}

bool IsKpxInterfaceClass(const char* interfaceGuid) {
    return interfaceGuid && strcasecmp(interfaceGuid, kpx::usb::kKpxInterfaceGuid) == 0;
}
