#pragma once
// The libusb backend's device object: opens one attached instrument at a
// time by its index in the physical order of AttachedInstruments, claims
// interface 0 (the kernel driver, if one is bound, is detached while we hold
// it) and hands out its bulk endpoints.
//
// Every Open looks at the bus afresh and opens a new handle: an instrument
// that re-enumerated (a port cycle, a power cycle) is found at its new
// address, never reached through a handle of its earlier appearance.
// Endpoints of an earlier open stay valid objects, but their transfers fail
// with NotOpen.

#include <memory>
#include <string>
#include <vector>

#include "devicelink/usbdriver/libusb_instruments.h"
#include "devicelink/usbdriver/usb_driver.h"

class LibusbEndpoint;

class LibusbUsbDevice final : public UsbDevice {
public:
    // A device object of another interface class sees no devices.
    LibusbUsbDevice(LibusbContext context, bool ourInterfaceClass);
    ~LibusbUsbDevice() override;
    LibusbUsbDevice(const LibusbUsbDevice&) = delete;
    LibusbUsbDevice& operator=(const LibusbUsbDevice&) = delete;

    int DeviceCount() override;
    bool Open(int index) override;
    void Close() override;
    bool IsOpen() const override { return handle_ != nullptr; }

    std::string FriendlyName() const override;
    std::u16string SerialNumber() const override { return strings_.serial; }
    bool DeviceDescriptor(uint8_t (&descriptor)[18]) const override;

    int EndpointCount() const override { return static_cast<int>(table_.size()); }
    UsbEndpoint* Endpoint(int index) override;
    UsbEndpoint* BulkInEndpoint() override;
    UsbEndpoint* BulkOutEndpoint() override;

    // libusb_reset_device: the instrument restarts and re-enumerates.
    bool CyclePort() override;
    // Bus number and device address: the host gives a device a new address
    // at each enumeration, so the pair changes whenever it re-enumerates.
    uint64_t ConnectionId() const override { return connectionId_; }

private:
    bool TakeEndpoints(libusb_device* device);
    UsbEndpoint* FirstBulk(bool in);

    const LibusbContext context_;
    const bool ourInterfaceClass_;
    libusb_device_handle* handle_ = nullptr;
    uint64_t connectionId_ = 0;
    InstrumentStrings strings_;
    uint8_t descriptor_[18] = {};
    std::vector<std::unique_ptr<LibusbEndpoint>> endpoints_;  // every one handed out
    std::vector<LibusbEndpoint*> table_;                      // of the open device; null: not a bulk endpoint
};
