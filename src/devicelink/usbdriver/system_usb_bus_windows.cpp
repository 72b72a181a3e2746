#include "devicelink/usbdriver/system_usb_bus.h"

namespace {

// This build has no USB backend for Windows yet: no instrument is found and
// none can be opened, which every caller reports as "no instrument", never
// as a success.
class NoUsbDevice final : public UsbDevice {
public:
    int DeviceCount() override { return 0; }
    bool Open(int) override { return false; }
    void Close() override {}
    bool IsOpen() const override { return false; }
    std::string FriendlyName() const override { return {}; }
    std::u16string SerialNumber() const override { return {}; }
    bool DeviceDescriptor(uint8_t (&)[18]) const override { return false; }
    int EndpointCount() const override { return 0; }
    UsbEndpoint* Endpoint(int) override { return nullptr; }
    UsbEndpoint* BulkInEndpoint() override { return nullptr; }
    UsbEndpoint* BulkOutEndpoint() override { return nullptr; }
    bool CyclePort() override { return false; }
};

class NoUsbBus final : public UsbBus {
public:
    std::unique_ptr<UsbDevice> CreateDevice(const char*) override { return std::make_unique<NoUsbDevice>(); }
    bool InterfacePaths(const char*, std::vector<std::string>& paths) override {
        paths.clear();
        return true;
    }
    bool RequestDeviceName(const std::string&, char (&name)[kpx::usb::kDeviceNameBufferSize]) override {
        name[0] = '\0';
        return false;
    }
    std::string Description() const override { return "no USB backend in this Windows build"; }
    bool IsSimulated() const override { return false; }
};

}  // namespace

std::unique_ptr<UsbBus> MakeSystemUsbBus() { return std::make_unique<NoUsbBus>(); }
