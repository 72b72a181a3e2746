#pragma once
// The USB driver seam: exactly the operations the device link needs from the
// instruments' driver, with plain types only. Backends: libusb (real
// instruments) and the simulated bus (src/sim). Nothing of either leaks here.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace kpx::usb {

// Interface class GUID of the instruments' driver.
constexpr char kKpxInterfaceGuid[] = "{8D3F2A61-4C7E-4B19-9A05-E26B7C1D4F90}";

// USB vendor and product id of every instrument.
constexpr uint16_t kKpxVendorId = 0x7E5D;
constexpr uint16_t kKpxProductId = 0x0300;

// Size of the name buffer of the name request by path (zero-terminated).
constexpr size_t kDeviceNameBufferSize = 65;

// Time-out of every endpoint of a newly opened device, until the device
// link sets its own.
constexpr uint32_t kInitialTimeOutMs = 1000;

}  // namespace kpx::usb

// Why a transfer failed, mapped once where a backend's own status leaves it
// (the libusb errors, the simulator's outcomes). The driver codes of the
// Cypress error report are derived from it (CodesOf in usb_status_codes.h).
enum class UsbFailure : uint8_t { None, TimedOut, DeviceGone, Overflow, NotOpen, IoError, Stalled, AccessDenied };

// The outcome of one transfer. length: the bytes moved, never more than the
// buffer; it may be above 0 on a failure (a time-out after part of the data).
// detail: the backend's own static name of the status (libusb_error_name),
// null when it has none.
struct UsbTransferResult {
    UsbFailure failure = UsbFailure::None;
    size_t length = 0;
    const char* detail = nullptr;

    bool Ok() const { return failure == UsbFailure::None; }
};

// One bulk endpoint of an open device. An endpoint object stays valid for the
// life of the device object that handed it out, also after Close or a reopen:
// it then belongs to no open device and every transfer fails.
class UsbEndpoint {
public:
    virtual ~UsbEndpoint() = default;

    virtual uint8_t Address() const = 0;
    virtual uint32_t TimeOutMs() const = 0;
    virtual void SetTimeOutMs(uint32_t ms) = 0;

    // Synchronous transfer of the whole buffer (OUT) or into it (IN), bounded
    // by the time-out.
    virtual UsbTransferResult Transfer(std::span<uint8_t> buffer) = 0;
};

// The driver's device object: opens one present device of the interface
// class at a time. Destroying it closes the device.
class UsbDevice {
public:
    virtual ~UsbDevice() = default;

    // Number of present devices of the interface class, 0..255.
    virtual int DeviceCount() = 0;
    // Opens the device with that index (closing any open one first).
    virtual bool Open(int index) = 0;
    // Releases the handles; the object can open again.
    virtual void Close() = 0;
    virtual bool IsOpen() const = 0;

    // Descriptive name of the open device (the model name), at most
    // kDeviceNameBufferSize - 1 bytes; any bytes may occur.
    virtual std::string FriendlyName() const = 0;
    // Serial number of the open device as UTF-16, as the driver reports it.
    virtual std::u16string SerialNumber() const = 0;
    // The standard 18-byte USB device descriptor.
    virtual bool DeviceDescriptor(uint8_t (&descriptor)[18]) const = 0;

    // Endpoint table of the open device, control endpoint included; an entry
    // may be null.
    virtual int EndpointCount() const = 0;
    virtual UsbEndpoint* Endpoint(int index) = 0;
    // The bulk endpoints the driver picked when opening; null when absent.
    virtual UsbEndpoint* BulkInEndpoint() = 0;
    virtual UsbEndpoint* BulkOutEndpoint() = 0;

    // The port-cycle request on the open device's own handle (the driver
    // request 0x00220028): the device drops off the bus and restarts. The
    // caller ignores the result.
    virtual bool CyclePort() = 0;

    // Which appearance on the bus the open device is: a value that changes
    // every time the device leaves the bus and comes back (a restart, a
    // power cycle, a port cycle that re-enumerates it), so a caller can tell
    // whether a device ever left. 0 when closed, or when the backend cannot
    // tell.
    virtual uint64_t ConnectionId() const { return 0; }
};

// The platform below the device objects: enumeration of device interface
// paths and the name request by path.
class UsbBus {
public:
    virtual ~UsbBus() = default;

    // A new device object for the interface class; it opens the first present
    // device at once when there is one.
    virtual std::unique_ptr<UsbDevice> CreateDevice(const char* interfaceGuid) = 0;

    // Device interface paths of the present devices of the interface class, in
    // the Windows form "\\?\usb#vid_7e5d&pid_0300#<serial>#{<guid>}"; false when
    // the list cannot be had.
    virtual bool InterfacePaths(const char* interfaceGuid, std::vector<std::string>& paths) = 0;

    // The name request (driver request 0x0022003C) on a device opened by
    // path: the buffer is input and output and receives the zero-terminated
    // descriptive name. Returns success; callers do not rely on it.
    virtual bool RequestDeviceName(const std::string& path, char (&name)[kpx::usb::kDeviceNameBufferSize]) = 0;

    // The physical port of the present device with that interface path, as
    // sysfs names it ("1-4.2": bus, then the hub ports from the root);
    // empty when the device is not present or the bus cannot tell.
    virtual std::string PortPath(const std::string& interfacePath) {
        (void)interfacePath;
        return {};
    }

    // A line for the window title and logs, e.g. "simulated: KPX-630 A1B2C3D4".
    virtual std::string Description() const = 0;
    virtual bool IsSimulated() const = 0;
};

// The bus of the whole process: the simulated bus when KPX_SIMULATOR is set,
// else the real one. Created on first use; false with a message in error when
// the simulator configuration is bad (the program must then not start).
bool InitProcessUsbBus(std::string& error);
UsbBus& ProcessUsbBus();
// Tests install their own bus for a scope; nullptr restores the default.
void SetProcessUsbBus(UsbBus* bus);

// Installs a bus as the process bus for the life of a scope (tests).
class ScopedProcessUsbBus {
public:
    explicit ScopedProcessUsbBus(UsbBus& bus) { SetProcessUsbBus(&bus); }
    ~ScopedProcessUsbBus() { SetProcessUsbBus(nullptr); }
    ScopedProcessUsbBus(const ScopedProcessUsbBus&) = delete;
    ScopedProcessUsbBus& operator=(const ScopedProcessUsbBus&) = delete;
};
