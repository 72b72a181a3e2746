#pragma once
// What the WinUSB bus and device objects share: the present interfaces of a
// class in physical order, an opened WinUSB interface, its descriptors, and
// the port cycle through the hub the device hangs on.

#include <windows.h>
#include <winusb.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "devicelink/usbdriver/location_order.h"

// The present device interfaces of the class (its GUID as text), ordered by
// their devices' location paths; false when the list cannot be had or the
// GUID text is not one.
bool ListInterfaces(const std::string& interfaceGuid, std::vector<LocatedInterface>& interfaces);

// An instrument SetupAPI sees (by the instruments' vendor and product id,
// whatever it is bound to) and the service its driver is ("WinUSB", a
// vendor's driver; empty: none), for doctor.
struct BoundInstrument {
    std::string serial;
    std::string service;
};
std::vector<BoundInstrument> BoundInstruments();

// A device opened by interface path: its file and WinUSB's first interface.
// Both are released when the object goes.
class WinUsbHandles {
public:
    WinUsbHandles() = default;
    ~WinUsbHandles() { Close(); }
    WinUsbHandles(const WinUsbHandles&) = delete;
    WinUsbHandles& operator=(const WinUsbHandles&) = delete;

    // False with the thread's last error set, and a log line naming the
    // path unless quiet.
    bool Open(const std::string& path, bool quiet);
    void Close();
    bool IsOpen() const { return usb_ != nullptr; }

    HANDLE File() const { return file_; }
    WINUSB_INTERFACE_HANDLE Usb() const { return usb_; }

private:
    HANDLE file_ = INVALID_HANDLE_VALUE;
    WINUSB_INTERFACE_HANDLE usb_ = nullptr;
};

// The product strings of the devices this process holds open, by interface
// path. WinUSB lets one handle at a time have a device, so the name request
// answers for these from what their open read.
class OpenDeviceNames {
public:
    void Add(const std::string& path, const std::u16string& product);
    void Remove(const std::string& path);
    bool Find(const std::string& path, std::u16string& product) const;

private:
    mutable std::mutex mutex_;
    std::vector<std::pair<std::string, std::u16string>> entries_;
};

// The 18-byte device descriptor of an open device.
bool ReadDeviceDescriptor(WINUSB_INTERFACE_HANDLE usb, uint8_t (&descriptor)[18]);

// Product and serial strings (UTF-16, as the device reports them); a string
// the descriptor does not name is empty.
struct DeviceStrings {
    std::u16string product;
    std::u16string serial;
};
bool ReadDeviceStrings(WINUSB_INTERFACE_HANDLE usb, const uint8_t (&descriptor)[18], DeviceStrings& strings);

// What became of a port cycle.
enum class PortCycle {
    Done,         // the hub took the request and reported success
    Unavailable,  // Windows 7, or no Administrator rights: the system offers none
    Refused,      // the hub or the port was not found, or the hub reported a failure
};

// Drops the device with that interface path off its hub port and lets it
// come back (the hub's cycle-port request, Windows 8 and later, as
// Administrator). Done only when the hub's own status says so: the call
// alone succeeds for a request the hub then refuses. failure: what stood
// in the way, for the log.
PortCycle CycleHubPort(const std::string& interfaceGuid, const std::string& path, std::string& failure);
