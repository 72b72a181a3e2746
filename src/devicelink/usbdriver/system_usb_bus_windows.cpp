#include <cctype>
#include <cstring>

#include "devicelink/usbdriver/system_usb_bus.h"
#include "devicelink/usbdriver/utf16_text.h"
#include "devicelink/usbdriver/winusb_system_windows.h"
#include "devicelink/usbdriver/winusb_usb_device_windows.h"
#include "log/log.h"

using namespace kpx;

namespace {

// Windows spells a path's letters as it pleases.
bool SamePath(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// The instruments bound to WinUSB (an INF that gives them the instruments'
// interface class), found through the device set-up interface.
class WinUsbBus final : public UsbBus {
public:
    std::unique_ptr<UsbDevice> CreateDevice(const char* interfaceGuid) override {
        auto device = std::make_unique<WinUsbDevice>(interfaceGuid ? interfaceGuid : "", openNames_);
        device->Open(0);
        return device;
    }

    bool InterfacePaths(const char* interfaceGuid, std::vector<std::string>& paths) override {
        paths.clear();
        const std::string guid = interfaceGuid ? interfaceGuid : "";
        std::vector<LocatedInterface> interfaces;
        if (!ListInterfaces(guid, interfaces)) {
            LogMessage(kLogError, "Cannot list the USB devices of interface class %s", guid.c_str());
            return false;
        }
        for (const LocatedInterface& interface : interfaces) paths.push_back(interface.path);
        return true;
    }

    // WinUSB has no name request of its own: the product string stands for
    // the name the vendor's driver would have answered, as on Linux.
    bool RequestDeviceName(const std::string& path, char (&name)[usb::kDeviceNameBufferSize]) override {
        DeviceStrings strings;
        if (!openNames_->Find(path, strings.product)) {
            WinUsbHandles handles;
            uint8_t descriptor[18] = {};
            // Held by another program, a device cannot be opened; discovery
            // has marked it in use before it asks.
            if (!handles.Open(path, true) || !ReadDeviceDescriptor(handles.Usb(), descriptor) ||
                !ReadDeviceStrings(handles.Usb(), descriptor, strings))
                return false;
        }
        const std::string product = Utf8Prefix(Utf8Of(strings.product), usb::kDeviceNameBufferSize - 1);
        std::memcpy(name, product.data(), product.size());
        name[product.size()] = '\0';
        return true;
    }

    // The location path Windows keeps for the device's port
    // ("PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(2)#USB(4)"): the same text for
    // whatever is plugged into that port, as sysfs's "1-4.2" on Linux, so a
    // bench's KPX_PORT and --port name a socket, not an instrument.
    std::string PortPath(const std::string& interfacePath) override {
        std::vector<LocatedInterface> interfaces;
        if (!ListInterfaces(usb::kKpxInterfaceGuid, interfaces)) return {};
        for (const LocatedInterface& interface : interfaces)
            if (SamePath(interface.path, interfacePath)) return interface.location;
        return {};
    }

    std::string Description() const override { return "WinUSB"; }
    bool IsSimulated() const override { return false; }

private:
    const std::shared_ptr<OpenDeviceNames> openNames_ = std::make_shared<OpenDeviceNames>();
};

}  // namespace

std::unique_ptr<UsbBus> MakeSystemUsbBus() { return std::make_unique<WinUsbBus>(); }
