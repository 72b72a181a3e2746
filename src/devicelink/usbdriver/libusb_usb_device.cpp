/*
 * Drives one instrument through libusb, from opening it to transfers, port reset and closing. Open
 * picks an entry of a fresh AttachedInstruments snapshot, claims the interface, reads strings and
 * descriptors, and has TakeEndpoints build table_, in which Endpoint and FirstBulk look. The
 * endpoint objects borrow the device's handle, so Close detaches them before closing it, and a
 * transfer on a detached endpoint fails with NotOpen. Close leaves the objects themselves in
 * endpoints_, so a pointer handed out earlier still refers to one while the device object lives.
 */
#include "devicelink/usbdriver/libusb_usb_device.h"

#include <libusb.h>

#include <algorithm>
#include <cerrno>
#include <climits>

#include "devicelink/usbdriver/libusb_status.h"
#include "devicelink/usbdriver/usb_status_codes.h"
#include "devicelink/usbdriver/utf16_text.h"
#include "log/log.h"

using namespace kpx;

// One bulk endpoint of an open handle; detached when the device closes.
class LibusbEndpoint final : public UsbEndpoint {
public:
    LibusbEndpoint(libusb_device_handle* handle, uint8_t address) : handle_(handle), address_(address) {}

    uint8_t Address() const override { return address_; }
    uint32_t TimeOutMs() const override { return timeOutMs_; }
    void SetTimeOutMs(uint32_t ms) override { timeOutMs_ = ms; }
    UsbTransferResult Transfer(std::span<uint8_t> buffer) override;

    // The top bit of the address is the direction: 0x81 is an IN endpoint, 0x01 an OUT endpoint.
    bool IsIn() const { return (address_ & LIBUSB_ENDPOINT_IN) != 0; }
    void Detach() { handle_ = nullptr; }

private:
    // Borrowed from the device, which closes it; null once detached.
    libusb_device_handle* handle_;
    const uint8_t address_;
    uint32_t timeOutMs_ = kpx::usb::kInitialTimeOutMs;
};

namespace {

void LogOpenFailure(const std::string& node, int status) {
    if (status == LIBUSB_ERROR_ACCESS) {
        LogMessage(kLogError,
                   "Cannot open USB device %s: permission denied (%s); this user needs read and write access "
                   "to the device node",
                   node.c_str(), libusb_error_name(status));
    } else {
        LogMessage(kLogError, "Cannot open USB device %s: %s", node.c_str(), libusb_error_name(status));
    }
}

// The standard 18 bytes, little-endian, from libusb's parsed copy.
void StoreDescriptor(const libusb_device_descriptor& d, uint8_t (&bytes)[18]) {
    // Splitting by value keeps the byte order independent of the host: idVendor 0x7E5D is stored
    // as 5D 7E.
    const auto low = [](uint16_t value) { return static_cast<uint8_t>(value & 0xFF); };
    const auto high = [](uint16_t value) { return static_cast<uint8_t>(value >> 8); };
    const uint8_t fields[18] = {d.bLength,        d.bDescriptorType,   low(d.bcdUSB),     high(d.bcdUSB),
                                d.bDeviceClass,   d.bDeviceSubClass,   d.bDeviceProtocol, d.bMaxPacketSize0,
                                low(d.idVendor),  high(d.idVendor),    low(d.idProduct),  high(d.idProduct),
                                low(d.bcdDevice), high(d.bcdDevice),   d.iManufacturer,   d.iProduct,
                                d.iSerialNumber,  d.bNumConfigurations};
    std::copy(std::begin(fields), std::end(fields), bytes);
}

}  // namespace

UsbTransferResult LibusbEndpoint::Transfer(std::span<uint8_t> buffer) {
    if (!handle_) {
        errno = CodesOf(UsbFailure::NotOpen).errnoValue;
        return {UsbFailure::NotOpen, 0, nullptr};
    }
    // libusb takes the length as an int, so a larger buffer is offered only up to INT_MAX bytes.
    const int room = static_cast<int>(std::min<size_t>(buffer.size(), INT_MAX));
    // libusb waits forever on 0; the driver never does.
    const unsigned timeOut = std::max<uint32_t>(timeOutMs_, 1);
    int transferred = 0;
    const int status = libusb_bulk_transfer(handle_, address_, buffer.data(), room, &transferred, timeOut);
    // A halted endpoint stays halted until the host clears it, and every
    // retry of the transport would fail the same way.
    if (status == LIBUSB_ERROR_PIPE) libusb_clear_halt(handle_, address_);
    const UsbTransferResult result = LibusbTransferResult(status, transferred, buffer.size());
    // Like the driver library, a failure leaves the thread's error set.
    if (!result.Ok()) errno = CodesOf(result.failure).errnoValue;
    return result;
}

LibusbUsbDevice::LibusbUsbDevice(LibusbContext context, bool ourInterfaceClass)
    : context_(std::move(context)), ourInterfaceClass_(ourInterfaceClass) {}

LibusbUsbDevice::~LibusbUsbDevice() { Close(); }

int LibusbUsbDevice::DeviceCount() {
    if (!ourInterfaceClass_) return 0;
    // Counts the instruments attached now, whether or not this object is open. The result stops at
    // 255, so 300 would be reported as 255.
    return static_cast<int>(std::min<size_t>(AttachedInstruments(context_.get()).Count(), 255));
}

bool LibusbUsbDevice::Open(int index) {
    // An earlier connection is given up first, so whenever Open returns false the device is
    // closed.
    Close();
    if (!ourInterfaceClass_ || index < 0) return false;
    const AttachedInstruments attached(context_.get());
    if (static_cast<size_t>(index) >= attached.Count()) return false;
    // Borrowed from attached, whose reference lasts until this function returns; it must not be
    // stored beyond that.
    libusb_device* device = attached.At(static_cast<size_t>(index));
    const std::string node = DeviceNodePath(device);

    libusb_device_handle* handle = nullptr;
    const int opened = libusb_open(device, &handle);
    if (opened != LIBUSB_SUCCESS) {
        LogOpenFailure(node, opened);
        return false;
    }
    // libusb binds the kernel driver again when we release the interface.
    libusb_set_auto_detach_kernel_driver(handle, 1);
    const int claimed = libusb_claim_interface(handle, usb::kKpxInterface);
    if (claimed != LIBUSB_SUCCESS) {
        LogMessage(kLogError, "Cannot claim interface 0 of USB device %s: %s", node.c_str(),
                   libusb_error_name(claimed));
        libusb_close(handle);
        return false;
    }
    // Set before the steps below because TakeEndpoints passes handle_ to the endpoints, and
    // because Close, on their failure, releases the interface and closes the handle through it.
    // The earlier error paths have to close the local handle themselves.
    handle_ = handle;
    libusb_device_descriptor descriptor;
    if (!ReadInstrumentStrings(handle, strings_) ||
        libusb_get_device_descriptor(device, &descriptor) != LIBUSB_SUCCESS || !TakeEndpoints(device)) {
        LogMessage(kLogError, "Cannot read the descriptors of USB device %s", node.c_str());
        Close();
        return false;
    }
    StoreDescriptor(descriptor, descriptor_);
    // Bit 16 is always set, so the id of an open device differs from the 0 that Close leaves. Bus
    // 1, address 5 gives 0x10105. The address is part of it, so a re-enumerated instrument opened
    // at a new address gets a new id.
    connectionId_ = (uint64_t{1} << 16) | (uint64_t{libusb_get_bus_number(device)} << 8) |
                    libusb_get_device_address(device);
    return true;
}

// Fills table_ in the order of the interface's endpoint descriptors, after a null at index 0.
// Endpoints that are not bulk also get a null, which keeps the later indexes in step: bulk IN,
// interrupt, bulk OUT gives {null, IN, null, OUT}, so Endpoint(3) is the OUT one. False when there
// is no active configuration or no interface with the wanted number.
bool LibusbUsbDevice::TakeEndpoints(libusb_device* device) {
    libusb_config_descriptor* config = nullptr;
    if (libusb_get_active_config_descriptor(device, &config) != LIBUSB_SUCCESS) return false;
    const libusb_interface_descriptor* interface = nullptr;
    for (uint8_t i = 0; i < config->bNumInterfaces; ++i) {
        const libusb_interface& candidate = config->interface[i];
        // Matched by the interface's own number, since its position in the array need not be the
        // same. Only the first listed alternate setting is considered.
        if (candidate.num_altsetting > 0 && candidate.altsetting[0].bInterfaceNumber == usb::kKpxInterface)
            interface = &candidate.altsetting[0];
    }
    if (interface) {
        table_.push_back(nullptr);  // the control endpoint: not a bulk endpoint object
        for (uint8_t i = 0; i < interface->bNumEndpoints; ++i) {
            const libusb_endpoint_descriptor& endpoint = interface->endpoint[i];
            if ((endpoint.bmAttributes & LIBUSB_TRANSFER_TYPE_MASK) != LIBUSB_TRANSFER_TYPE_BULK) {
                table_.push_back(nullptr);
                continue;
            }
            endpoints_.push_back(std::make_unique<LibusbEndpoint>(handle_, endpoint.bEndpointAddress));
            table_.push_back(endpoints_.back().get());
        }
    }
    libusb_free_config_descriptor(config);
    // interface pointed into the configuration just freed, so from here on it may only be compared
    // with null.
    return interface != nullptr;
}

void LibusbUsbDevice::Close() {
    // Detaching has to come before table_ is cleared, because table_ is what tells the current
    // endpoints from those of earlier connections.
    for (LibusbEndpoint* endpoint : table_) {
        if (endpoint) endpoint->Detach();
    }
    table_.clear();
    // handle_ is null while the device is closed, so repeated calls, as from Open and then the
    // destructor, release nothing twice.
    if (handle_) {
        // Fails harmlessly when the device has already left.
        libusb_release_interface(handle_, usb::kKpxInterface);
        libusb_close(handle_);
        handle_ = nullptr;
    }
    strings_ = {};
    connectionId_ = 0;
    std::fill(std::begin(descriptor_), std::end(descriptor_), 0);
}

std::string LibusbUsbDevice::FriendlyName() const {
    // Uses the strings read by Open, which Close clears, so the product text is there only while
    // the device is open.
    return Utf8Prefix(Utf8Of(strings_.product), usb::kDeviceNameBufferSize - 1);
}

bool LibusbUsbDevice::DeviceDescriptor(uint8_t (&descriptor)[18]) const {
    // descriptor_ holds only zeros while closed; returning false leaves the caller's bytes
    // untouched instead of handing those out.
    if (!handle_) return false;
    std::copy(std::begin(descriptor_), std::end(descriptor_), descriptor);
    return true;
}

UsbEndpoint* LibusbUsbDevice::Endpoint(int index) {
    // Index 0 gives null as the control endpoint's entry, and so does any index that is negative
    // or past the end.
    return index >= 0 && static_cast<size_t>(index) < table_.size() ? table_[static_cast<size_t>(index)] : nullptr;
}

UsbEndpoint* LibusbUsbDevice::FirstBulk(bool in) {
    // With several bulk endpoints in one direction, the first in descriptor order is taken. Null
    // when there is none or the device is closed.
    for (LibusbEndpoint* endpoint : table_) {
        if (endpoint && endpoint->IsIn() == in) return endpoint;
    }
    return nullptr;
}

UsbEndpoint* LibusbUsbDevice::BulkInEndpoint() { return FirstBulk(true); }

UsbEndpoint* LibusbUsbDevice::BulkOutEndpoint() { return FirstBulk(false); }

bool LibusbUsbDevice::CyclePort() {
    if (!handle_) return false;
    // handle_ is kept whatever the outcome; a new connection needs Open, which closes the old
    // handle first.
    const int status = libusb_reset_device(handle_);
    // NOT_FOUND: the instrument re-enumerated or left, which is what the
    // request is for.
    return status == LIBUSB_SUCCESS || status == LIBUSB_ERROR_NOT_FOUND;
}
