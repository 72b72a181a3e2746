/*
 * Presents the instruments of a SimBus through the UsbBus interface. A device object binds to one
 * present instrument in Open and notes which appearance on the bus it saw; its endpoints hand
 * every transfer back to the device, which passes it to that instrument together with the noted
 * appearance. Session numbers tie endpoints to the open that made them, so one kept from an
 * earlier open fails instead of reaching the instrument opened later. Device objects hold a
 * reference to the bus's SimBus, so the bus must outlive them.
 */
#include "devicelink/usbdriver/simulated_usb_bus.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/clock.h"
#include "base/wire_protocol.h"
#include "devicelink/usbdriver/device_interface_path.h"
#include "devicelink/usbdriver/usb_status_codes.h"

using namespace kpx;

namespace {

// A transfer on an endpoint of a closed handle fails at once in a real
// stack; it still takes this long, so a host retrying in a loop on a
// virtual clock sees time pass.
constexpr uint64_t kClosedHandleFailUs = 1000;

class SimulatedUsbDevice;

class SimulatedUsbEndpoint final : public UsbEndpoint {
public:
    SimulatedUsbEndpoint(SimulatedUsbDevice& device, uint64_t session, uint8_t address)
        : device_(device), session_(session), address_(address) {}

    uint8_t Address() const override { return address_; }
    uint32_t TimeOutMs() const override { return timeOutMs_; }
    void SetTimeOutMs(uint32_t ms) override { timeOutMs_ = ms; }
    UsbTransferResult Transfer(std::span<uint8_t> buffer) override;

private:
    // The device owns its endpoints, so this reference holds for as long as the endpoint exists.
    SimulatedUsbDevice& device_;
    // Fixed at creation and compared with the device's current session on each transfer.
    const uint64_t session_;
    const uint8_t address_;
    uint32_t timeOutMs_ = kpx::usb::kInitialTimeOutMs;
};

class SimulatedUsbDevice final : public UsbDevice {
public:
    // With ourInterfaceClass false the object counts no devices and every Open fails.
    SimulatedUsbDevice(SimBus& sim, bool ourInterfaceClass) : sim_(sim), ourInterfaceClass_(ourInterfaceClass) {}

    int DeviceCount() override {
        if (!ourInterfaceClass_) return 0;
        return static_cast<int>(std::min<size_t>(sim_.PresentInstruments().size(), 255));
    }

    bool Open(int index) override {
        // Closing comes before the index is checked, so a failed Open leaves the device closed and
        // its earlier endpoints stale.
        Close();
        if (!ourInterfaceClass_ || index < 0) return false;
        const std::vector<SimInstrument*> present = sim_.PresentInstruments();
        if (static_cast<size_t>(index) >= present.size()) return false;
        instrument_ = present[static_cast<size_t>(index)];
        // Taken once per open and sent with each transfer; only another Open picks up a later
        // appearance.
        presence_ = instrument_->Presence();
        // Endpoint objects of earlier opens stay alive (callers may still
        // hold them) but belong to an older session and fail.
        table_.push_back(nullptr);  // the control endpoint: not a bulk endpoint object
        const uint8_t addresses[] = {wire::kCommandOutEndpoint, wire::kCommandInEndpoint, wire::kDataOutEndpoint,
                                     wire::kDataInEndpoint};
        // The command pair comes first in addresses, so a count of 2 leaves out just the data
        // pair. With the control entry the table has 5 or 3 entries.
        const size_t count = instrument_->HasDataEndpoints() ? 4 : 2;
        for (size_t i = 0; i < count; ++i) {
            // Close above has already advanced session_: on a new object it goes from 1 to 2, and
            // the first endpoints carry 2.
            endpoints_.push_back(std::make_unique<SimulatedUsbEndpoint>(*this, session_, addresses[i]));
            table_.push_back(endpoints_.back().get());
        }
        return true;
    }

    void Close() override {
        instrument_ = nullptr;
        // Advancing the number is what makes endpoints already handed out stale. Only the table is
        // emptied; the objects stay in endpoints_ because callers may still hold pointers to them.
        ++session_;
        table_.clear();
    }

    bool IsOpen() const override { return instrument_ != nullptr; }

    std::string FriendlyName() const override {
        return instrument_ ? instrument_->Model().substr(0, usb::kDeviceNameBufferSize - 1) : std::string();
    }

    std::u16string SerialNumber() const override {
        std::u16string serial;
        if (instrument_) {
            // Each byte becomes one UTF-16 unit. Without the cast a byte such as 0xE9 could be
            // sign-extended to 0xFFE9 where char is signed.
            for (const char c : instrument_->Serial()) serial.push_back(static_cast<unsigned char>(c));
        }
        return serial;
    }

    bool DeviceDescriptor(uint8_t (&descriptor)[18]) const override {
        if (!instrument_) return false;
        const uint8_t bytes[18] = {18,
                                   0x01,
                                   0x00,
                                   0x03,  // bLength, DEVICE, bcdUSB 3.00
                                   0x00,
                                   0x00,
                                   0x00,
                                   0x09,  // class, subclass, protocol, 512-byte EP0
                                   usb::kKpxVendorId & 0xFF,
                                   usb::kKpxVendorId >> 8,
                                   usb::kKpxProductId & 0xFF,
                                   usb::kKpxProductId >> 8,
                                   0x00,
                                   0x01,  // bcdDevice 1.00
                                   1,
                                   2,
                                   3,
                                   1};  // strings, one configuration
        std::memcpy(descriptor, bytes, sizeof bytes);
        return true;
    }

    int EndpointCount() const override { return static_cast<int>(table_.size()); }

    // Null means either an index outside the table or the control entry at index 0, so a caller
    // walking the table must check each entry.
    UsbEndpoint* Endpoint(int index) override {
        return index >= 0 && static_cast<size_t>(index) < table_.size() ? table_[static_cast<size_t>(index)] : nullptr;
    }

    UsbEndpoint* BulkInEndpoint() override { return Find(wire::kCommandInEndpoint); }
    UsbEndpoint* BulkOutEndpoint() override { return Find(wire::kCommandOutEndpoint); }

    bool CyclePort() override { return instrument_ && instrument_->CyclePort(presence_); }
    // The simulator counts every arrival on the bus; +1 keeps 0 for "closed".
    uint64_t ConnectionId() const override { return instrument_ ? presence_ + 1 : 0; }

    // The endpoint's transfer, on this device's open instrument.
    UsbTransferResult Transfer(uint64_t session, uint8_t address, std::span<uint8_t> buffer, uint32_t timeOutMs) {
        // The session is checked as well as the instrument because the device may have been
        // reopened: an endpoint of session 2 fails once session_ is 3, although an instrument is
        // open.
        if (session != session_ || !instrument_) {
            ProcessClock().SleepUs(kClosedHandleFailUs);
            return {UsbFailure::NotOpen, 0, nullptr};
        }
        // The instrument takes a 32-bit size, so a larger buffer is offered only in part instead
        // of having its size wrap.
        const uint32_t room = static_cast<uint32_t>(std::min<size_t>(buffer.size(), UINT32_MAX));
        const SimTransferResult result = (address & wire::kEndpointInBit)
                                             ? instrument_->In(presence_, address, buffer.data(), room, timeOutMs)
                                             : instrument_->Out(presence_, address, buffer.data(), room, timeOutMs);
        // Keeps the promise of UsbTransferResult that length never exceeds the buffer. It is
        // reported on failures too, so a time-out can still show the bytes that moved.
        const size_t length = std::min<size_t>(result.length, buffer.size());
        switch (result.status) {
            case SimTransferStatus::Ok: return {UsbFailure::None, length, nullptr};
            case SimTransferStatus::TimedOut: return {UsbFailure::TimedOut, length, nullptr};
            case SimTransferStatus::Gone: return {UsbFailure::DeviceGone, length, nullptr};
            case SimTransferStatus::Overflow: return {UsbFailure::Overflow, length, nullptr};
            case SimTransferStatus::NoEndpoint: return {UsbFailure::IoError, length, nullptr};
        }
        return {UsbFailure::IoError, length, nullptr};
    }

    uint64_t Session() const { return session_; }

private:
    UsbEndpoint* Find(uint8_t address) {
        // Entry 0 is null, hence the test before Address is called.
        for (SimulatedUsbEndpoint* endpoint : table_) {
            if (endpoint && endpoint->Address() == address) return endpoint;
        }
        return nullptr;
    }

    SimBus& sim_;
    const bool ourInterfaceClass_;
    SimInstrument* instrument_ = nullptr;
    uint64_t presence_ = 0;
    uint64_t session_ = 1;
    // Grows with each successful Open and is freed only with the device object.
    std::vector<std::unique_ptr<SimulatedUsbEndpoint>> endpoints_;  // every one handed out
    // Points into endpoints_ without owning. Growth of that vector moves the unique_ptrs, not the
    // endpoints, so these pointers stay good.
    std::vector<SimulatedUsbEndpoint*> table_;
};

// Defined down here because it needs the complete SimulatedUsbDevice. A success leaves errno as it
// was, so errno means something only after a failed result.
UsbTransferResult SimulatedUsbEndpoint::Transfer(std::span<uint8_t> buffer) {
    const UsbTransferResult result = device_.Transfer(session_, address_, buffer, timeOutMs_);
    // Like a driver library, a failure leaves the thread's error set.
    if (!result.Ok()) errno = CodesOf(result.failure).errnoValue;
    return result;
}

}  // namespace

SimulatedUsbBus::SimulatedUsbBus(const SimProfile& profile) {
    for (const SimInstrumentConfig& config : profile.instruments) sim_.AddInstrument(config);
}

std::unique_ptr<UsbDevice> SimulatedUsbBus::CreateDevice(const char* interfaceGuid) {
    auto device = std::make_unique<SimulatedUsbDevice>(sim_, IsKpxInterfaceClass(interfaceGuid));
    // The result is dropped on purpose: with no instrument present the caller still gets a device
    // object, closed, and can call Open on it later.
    device->Open(0);
    return device;
}

bool SimulatedUsbBus::InterfacePaths(const char* interfaceGuid, std::vector<std::string>& paths) {
    paths.clear();
    // A foreign interface class is an empty list, not a failure; false would mean the list could
    // not be had.
    if (!IsKpxInterfaceClass(interfaceGuid)) return true;
    for (SimInstrument* instrument : sim_.PresentInstruments())
        paths.push_back(DeviceInterfacePath(instrument->Serial()));
    return true;
}

bool SimulatedUsbBus::RequestDeviceName(const std::string& path, char (&name)[usb::kDeviceNameBufferSize]) {
    for (SimInstrument* instrument : sim_.PresentInstruments()) {
        // Paths are not stored: each is rebuilt from the serial number and compared, and the first
        // match answers.
        if (DeviceInterfacePath(instrument->Serial()) != path) continue;
        const std::string& model = instrument->Model();
        // At most 64 bytes are copied, which leaves room for the terminating zero. When no path
        // matches, name is left untouched.
        const size_t length = std::min(model.size(), usb::kDeviceNameBufferSize - 1);
        std::memcpy(name, model.data(), length);
        name[length] = '\0';
        return true;
    }
    return false;
}

std::string SimulatedUsbBus::PortPath(const std::string& interfacePath) {
    for (SimInstrument* instrument : sim_.PresentInstruments())
        if (DeviceInterfacePath(instrument->Serial()) == interfacePath) return instrument->Port();
    return {};
}

std::string SimulatedUsbBus::Description() const { return sim_.Description(); }
