#pragma once
// The libusb backend: the real instruments (VID 0x7E5D, PID 0x0300) on the
// machine's USB buses, as device interface paths, the name request and
// device objects. The process bus whenever KPX_SIMULATOR is not set.

#include <string>

#include "devicelink/usbdriver/libusb_instruments.h"
#include "devicelink/usbdriver/usb_driver.h"

class LibusbUsbBus final : public UsbBus {
public:
    // Starts libusb. When it cannot start, the bus has no instruments and
    // every listing fails with a log line.
    LibusbUsbBus();

    std::unique_ptr<UsbDevice> CreateDevice(const char* interfaceGuid) override;
    bool InterfacePaths(const char* interfaceGuid, std::vector<std::string>& paths) override;
    // The product string of the instrument with that path.
    bool RequestDeviceName(const std::string& path, char (&name)[kpx::usb::kDeviceNameBufferSize]) override;
    std::string PortPath(const std::string& interfacePath) override;
    // "libusb 1.0.26", or why libusb did not start.
    std::string Description() const override;
    bool IsSimulated() const override { return false; }

private:
    LibusbContext context_;
    std::string startError_;
};
