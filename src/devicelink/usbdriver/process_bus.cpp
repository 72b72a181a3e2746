#include "devicelink/usbdriver/usb_driver.h"

#include <atomic>

namespace {

// Stands in for the real bus until the libusb backend is built: no devices.
class EmptyUsbBus final : public UsbBus {
public:
    std::unique_ptr<UsbDevice> CreateDevice(const char*) override { return nullptr; }
    bool InterfacePaths(const char*, std::vector<std::string>& paths) override {
        paths.clear();
        return true;
    }
    bool RequestDeviceName(const std::string&, char (&name)[kDeviceNameBufferSize]) override {
        name[0] = '\0';
        return false;
    }
    std::string Description() const override { return "no USB backend"; }
    bool IsSimulated() const override { return false; }
};

std::atomic<UsbBus*> gTestBus{nullptr};
std::unique_ptr<UsbBus> gDefaultBus;

}  // namespace

bool InitProcessUsbBus(std::string& error) {
    error.clear();
    if (!gDefaultBus) gDefaultBus = std::make_unique<EmptyUsbBus>();
    return true;
}

UsbBus& ProcessUsbBus() {
    if (UsbBus* bus = gTestBus.load(std::memory_order_acquire)) return *bus;
    if (!gDefaultBus) {
        std::string ignored;
        InitProcessUsbBus(ignored);
    }
    return *gDefaultBus;
}

void SetProcessUsbBus(UsbBus* bus) { gTestBus.store(bus, std::memory_order_release); }
