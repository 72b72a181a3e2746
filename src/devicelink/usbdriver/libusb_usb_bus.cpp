/*
 * Presents the instruments found by libusb as a UsbBus. No device list is kept between calls: the
 * listing and both lookups take a new AttachedInstruments snapshot, read the strings of its
 * entries and build their paths from the serials. context_ is shared with the devices created
 * here; it is null when libusb did not start, and snapshots are then empty.
 */
#include "devicelink/usbdriver/libusb_usb_bus.h"

#include <libusb.h>

#include <cstring>

#include "base/format.h"
#include "devicelink/usbdriver/device_interface_path.h"
#include "devicelink/usbdriver/libusb_usb_device.h"
#include "devicelink/usbdriver/utf16_text.h"
#include "log/log.h"

using namespace kpx;

LibusbUsbBus::LibusbUsbBus() : context_(StartLibusb(startError_)) {}

std::unique_ptr<UsbDevice> LibusbUsbBus::CreateDevice(const char* interfaceGuid) {
    auto device = std::make_unique<LibusbUsbDevice>(context_, IsKpxInterfaceClass(interfaceGuid));
    // The result of Open is dropped: the caller gets a device object either way, a closed one when
    // index 0 could not be opened.
    device->Open(0);
    return device;
}

bool LibusbUsbBus::InterfacePaths(const char* interfaceGuid, std::vector<std::string>& paths) {
    paths.clear();
    // Another interface class is a successful listing without paths, even when libusb did not
    // start.
    if (!IsKpxInterfaceClass(interfaceGuid)) return true;
    if (!context_) {
        LogMessage(kLogError, "%s", startError_.c_str());
        return false;
    }
    const AttachedInstruments attached(context_.get());
    for (size_t i = 0; i < attached.Count(); ++i) {
        InstrumentStrings strings;
        // An instrument that does not say who it is has no path to list.
        if (ReadInstrumentStrings(attached.At(i), strings))
            paths.push_back(DeviceInterfacePath(Utf8Of(strings.serial)));
    }
    return true;
}

bool LibusbUsbBus::RequestDeviceName(const std::string& path, char (&name)[usb::kDeviceNameBufferSize]) {
    const AttachedInstruments attached(context_.get());
    for (size_t i = 0; i < attached.Count(); ++i) {
        InstrumentStrings strings;
        // The comparison is exact, so path must be spelled as DeviceInterfacePath builds it,
        // letter case included.
        if (!ReadInstrumentStrings(attached.At(i), strings) || DeviceInterfacePath(Utf8Of(strings.serial)) != path)
            continue;
        // The limit leaves one byte of name for the terminator.
        const std::string product = Utf8Prefix(Utf8Of(strings.product), usb::kDeviceNameBufferSize - 1);
        std::memcpy(name, product.data(), product.size());
        name[product.size()] = '\0';
        return true;
    }
    return false;
}

std::string LibusbUsbBus::PortPath(const std::string& interfacePath) {
    const AttachedInstruments attached(context_.get());
    for (size_t i = 0; i < attached.Count(); ++i) {
        InstrumentStrings strings;
        if (ReadInstrumentStrings(attached.At(i), strings) &&
            DeviceInterfacePath(Utf8Of(strings.serial)) == interfacePath)
            return PortPathOf(attached.At(i));
    }
    return {};
}

std::string LibusbUsbBus::Description() const {
    if (!context_) return startError_;
    const libusb_version* version = libusb_get_version();
    return Format("libusb %u.%u.%u", version->major, version->minor, version->micro);
}
