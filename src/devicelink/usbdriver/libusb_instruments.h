#pragma once
// What the libusb backend's bus and device objects share: the context, the
// instruments attached now in a stable order, and their identity strings.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct libusb_context;
struct libusb_device;
struct libusb_device_handle;

namespace kpx::usb {
// The interface the instruments' bulk endpoints belong to.
constexpr int kKpxInterface = 0;
}  // namespace kpx::usb

// One libusb context for the bus and every device object it hands out, so
// they may go in any order. Null when libusb cannot start (error says why).
using LibusbContext = std::shared_ptr<libusb_context>;
LibusbContext StartLibusb(std::string& error);

// The instruments attached now (VID 0x7E5D, PID 0x0300), ordered by bus and
// port path so that an instrument keeps its place when it re-enumerates.
// Holds a reference on each until destroyed.
class AttachedInstruments {
public:
    explicit AttachedInstruments(libusb_context* context);
    ~AttachedInstruments();
    AttachedInstruments(const AttachedInstruments&) = delete;
    AttachedInstruments& operator=(const AttachedInstruments&) = delete;

    size_t Count() const { return devices_.size(); }
    libusb_device* At(size_t index) const { return devices_[index]; }

private:
    std::vector<libusb_device*> devices_;
};

// The device node, "/dev/bus/usb/001/002", for messages.
std::string DeviceNodePath(libusb_device* device);

// The port path as sysfs names the device, "1-4.2" (bus, then the hub ports
// from the root); empty when libusb cannot tell the ports.
std::string PortPathOf(libusb_device* device);

// Product and serial strings, as the instrument reports them (UTF-16).
struct InstrumentStrings {
    std::u16string product;
    std::u16string serial;
};

// Through an open handle; false when a string the device descriptor names
// cannot be read.
bool ReadInstrumentStrings(libusb_device_handle* handle, InstrumentStrings& strings);

// For an instrument that is not open here: through a short-lived handle, or,
// when this user may not open it, from the copy the kernel keeps in sysfs, so
// that the instrument is still listed under its name and serial.
bool ReadInstrumentStrings(libusb_device* device, InstrumentStrings& strings);
