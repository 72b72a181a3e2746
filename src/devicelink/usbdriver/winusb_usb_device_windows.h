#pragma once
// The WinUSB backend's device object: opens one present device of the
// interface class at a time by its index in physical order (the location
// paths), through WinUSB's first interface, and hands out its bulk pipes.
//
// Every Open lists the interfaces afresh and opens a new handle: a device
// that re-enumerated is reached under its new path, never through a handle
// of its earlier appearance. Endpoints of an earlier open stay valid
// objects, but their transfers fail with NotOpen.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "devicelink/usbdriver/usb_driver.h"
#include "devicelink/usbdriver/winusb_system_windows.h"

class WinUsbEndpoint;

class WinUsbDevice final : public UsbDevice {
public:
    // names: the bus's table of the devices open in this process.
    WinUsbDevice(std::string interfaceGuid, std::shared_ptr<OpenDeviceNames> names);
    ~WinUsbDevice() override;
    WinUsbDevice(const WinUsbDevice&) = delete;
    WinUsbDevice& operator=(const WinUsbDevice&) = delete;

    int DeviceCount() override;
    bool Open(int index) override;
    void Close() override;
    bool IsOpen() const override { return handles_.IsOpen(); }

    std::string FriendlyName() const override;
    std::u16string SerialNumber() const override { return strings_.serial; }
    bool DeviceDescriptor(uint8_t (&descriptor)[18]) const override;

    int EndpointCount() const override { return static_cast<int>(table_.size()); }
    UsbEndpoint* Endpoint(int index) override;
    UsbEndpoint* BulkInEndpoint() override;
    UsbEndpoint* BulkOutEndpoint() override;

    // The hub's port cycle for the open device.
    bool CyclePort() override;

private:
    bool TakeEndpoints();
    UsbEndpoint* FirstBulk(bool in);

    const std::string interfaceGuid_;
    const std::shared_ptr<OpenDeviceNames> names_;
    WinUsbHandles handles_;
    std::string path_;
    bool named_ = false;  // in the bus's table of open devices
    DeviceStrings strings_;
    uint8_t descriptor_[18] = {};
    std::vector<std::unique_ptr<WinUsbEndpoint>> endpoints_;  // every one handed out
    std::vector<WinUsbEndpoint*> table_;                      // of the open device; null: not a bulk endpoint
};
