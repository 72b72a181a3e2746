/*
 * Records USB traffic by standing between the program and another bus. A recorded call goes to the
 * inner object first, then an entry with its outcome is written, and the caller gets the inner
 * result unchanged. The bus wraps the devices it creates and a device wraps the endpoints it
 * returns; all of them share one writer, which lives until the last holder is gone. The device
 * number in an entry ties a transfer to its device object. Names, serial numbers and endpoint
 * lists are read without an entry, because the state saved at creation and at each open holds
 * them.
 */
#include "devicelink/usbdriver/recording_usb_bus.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "devicelink/usbdriver/usb_record_writer.h"

namespace {

using Writer = std::shared_ptr<UsbRecordWriter>;

// Refers to the inner endpoint without owning it. The RecordingDevice that makes the wrapper also
// owns the device the endpoint came from.
class RecordingEndpoint final : public UsbEndpoint {
public:
    RecordingEndpoint(UsbEndpoint& inner, Writer writer, uint32_t device)
        : inner_(inner), writer_(std::move(writer)), device_(device) {}

    uint8_t Address() const override { return inner_.Address(); }
    uint32_t TimeOutMs() const override { return inner_.TimeOutMs(); }
    void SetTimeOutMs(uint32_t ms) override { inner_.SetTimeOutMs(ms); }

    UsbTransferResult Transfer(std::span<uint8_t> buffer) override {
        // The transfer has to run before the entry is filled: an IN transfer puts its data into
        // the buffer that is copied below.
        const UsbTransferResult result = inner_.Transfer(buffer);
        UsbRecordEntry entry;
        entry.op = UsbRecordOp::Transfer;
        entry.device = device_;
        entry.endpoint = inner_.Address();
        entry.requested = static_cast<uint32_t>(std::min<size_t>(buffer.size(), UINT32_MAX));
        entry.timeOutMs = inner_.TimeOutMs();
        entry.failure = result.failure;
        // Capped at requested, which is no more than the buffer size, so the copy below stays
        // inside the buffer even if the inner endpoint reports a larger length.
        entry.moved = static_cast<uint32_t>(std::min<size_t>(result.length, entry.requested));
        if (result.detail) entry.detail = result.detail;
        // An OUT request is kept whole even when fewer bytes moved, because a replay compares the
        // full request. An IN keeps what arrived: 64 bytes received into a 512-byte buffer give
        // requested 512, moved 64 and 64 bytes of data.
        const size_t kept = entry.IsIn() ? entry.moved : entry.requested;
        entry.bytes.assign(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(kept));
        writer_->Write(entry);
        return result;
    }

private:
    UsbEndpoint& inner_;
    const Writer writer_;
    const uint32_t device_;
};

class RecordingDevice final : public UsbDevice {
public:
    RecordingDevice(std::unique_ptr<UsbDevice> inner, Writer writer, uint32_t number)
        : inner_(std::move(inner)), writer_(std::move(writer)), number_(number) {}

    // The body runs before the members are destroyed, so the Drop entry is written while the inner
    // device still exists.
    ~RecordingDevice() override {
        UsbRecordEntry entry = Entry(UsbRecordOp::Drop);
        writer_->Write(entry);
    }

    int DeviceCount() override {
        const int count = inner_->DeviceCount();
        UsbRecordEntry entry = Entry(UsbRecordOp::Count);
        entry.number = count;
        writer_->Write(entry);
        return count;
    }

    bool Open(int index) override {
        const bool opened = inner_->Open(index);
        UsbRecordEntry entry = Entry(UsbRecordOp::Open);
        entry.number = index;
        // The state carries the outcome: a replay returns its open flag as the result of Open. It
        // must therefore be read after the inner Open.
        entry.state = State();
        writer_->Write(entry);
        return opened;
    }

    void Close() override {
        inner_->Close();
        UsbRecordEntry entry = Entry(UsbRecordOp::Close);
        writer_->Write(entry);
    }

    bool IsOpen() const override { return inner_->IsOpen(); }
    std::string FriendlyName() const override { return inner_->FriendlyName(); }
    std::u16string SerialNumber() const override { return inner_->SerialNumber(); }
    bool DeviceDescriptor(uint8_t (&descriptor)[18]) const override { return inner_->DeviceDescriptor(descriptor); }
    int EndpointCount() const override { return inner_->EndpointCount(); }
    UsbEndpoint* Endpoint(int index) override { return Wrap(inner_->Endpoint(index)); }
    UsbEndpoint* BulkInEndpoint() override { return Wrap(inner_->BulkInEndpoint()); }
    UsbEndpoint* BulkOutEndpoint() override { return Wrap(inner_->BulkOutEndpoint()); }

    // Not recorded: a replay cannot tell, and says so with 0.
    uint64_t ConnectionId() const override { return inner_->ConnectionId(); }

    bool CyclePort() override {
        const bool ok = inner_->CyclePort();
        UsbRecordEntry entry = Entry(UsbRecordOp::Cycle);
        entry.ok = ok;
        writer_->Write(entry);
        return ok;
    }

    // What an open left: everything the program may ask without a USB
    // request, so that a replay can answer it.
    UsbDeviceState State() {
        UsbDeviceState state;
        state.open = inner_->IsOpen();
        if (!state.open) return state;
        state.name = inner_->FriendlyName();
        state.serial = inner_->SerialNumber();
        uint8_t descriptor[18];
        // If the descriptor cannot be read the field stays empty, and a replay, which wants
        // exactly 18 bytes, then reports failure as well.
        if (inner_->DeviceDescriptor(descriptor)) state.descriptor.assign(std::begin(descriptor), std::end(descriptor));
        for (int i = 0; i < inner_->EndpointCount(); ++i) {
            UsbEndpoint* endpoint = inner_->Endpoint(i);
            // A null endpoint is stored as -1 so that those after it keep their index: 0x81, null,
            // 0x02 becomes 129, -1, 2.
            state.endpoints.push_back(endpoint ? endpoint->Address() : -1);
        }
        if (UsbEndpoint* in = inner_->BulkInEndpoint()) state.bulkIn = in->Address();
        if (UsbEndpoint* out = inner_->BulkOutEndpoint()) state.bulkOut = out->Address();
        return state;
    }

private:
    UsbRecordEntry Entry(UsbRecordOp op) const {
        UsbRecordEntry entry;
        entry.op = op;
        entry.device = number_;
        return entry;
    }

    // One wrapper per endpoint object below, for the life of this device
    // object, as the endpoints below live that long.
    UsbEndpoint* Wrap(UsbEndpoint* endpoint) {
        if (!endpoint) return nullptr;
        // Keyed by the inner pointer, so Endpoint and BulkInEndpoint give the caller one and the
        // same wrapper when the inner device returns one object for both.
        std::unique_ptr<RecordingEndpoint>& wrapper = endpoints_[endpoint];
        if (!wrapper) wrapper = std::make_unique<RecordingEndpoint>(*endpoint, writer_, number_);
        return wrapper.get();
    }

    std::unique_ptr<UsbDevice> inner_;
    // Destroyed before inner_, so no wrapper outlives its endpoint.
    std::map<UsbEndpoint*, std::unique_ptr<RecordingEndpoint>> endpoints_;
    const Writer writer_;
    const uint32_t number_;
};

class RecordingBus final : public UsbBus {
public:
    RecordingBus(std::unique_ptr<UsbBus> owned, UsbBus& inner, Writer writer)
        : owned_(std::move(owned)), inner_(inner), writer_(std::move(writer)) {}

    std::unique_ptr<UsbDevice> CreateDevice(const char* interfaceGuid) override {
        // A replay numbers its own devices in the order of creation and compares that number in
        // each exchange, so a device takes its number here, once, and keeps it.
        const uint32_t number = writer_->NextDevice();
        auto device = std::make_unique<RecordingDevice>(inner_.CreateDevice(interfaceGuid), writer_, number);
        UsbRecordEntry entry;
        entry.op = UsbRecordOp::Create;
        entry.device = number;
        entry.argument = interfaceGuid ? interfaceGuid : "";
        // State asks the inner device directly, so filling this entry writes no further entries.
        entry.state = device->State();
        writer_->Write(entry);
        return device;
    }

    bool InterfacePaths(const char* interfaceGuid, std::vector<std::string>& paths) override {
        const bool ok = inner_.InterfacePaths(interfaceGuid, paths);
        UsbRecordEntry entry;
        entry.op = UsbRecordOp::Paths;
        entry.argument = interfaceGuid ? interfaceGuid : "";
        entry.ok = ok;
        if (ok) entry.paths = paths;
        writer_->Write(entry);
        return ok;
    }

    bool RequestDeviceName(const std::string& path, char (&name)[kpx::usb::kDeviceNameBufferSize]) override {
        const bool ok = inner_.RequestDeviceName(path, name);
        UsbRecordEntry entry;
        entry.op = UsbRecordOp::Name;
        entry.argument = path;
        entry.ok = ok;
        // strnlen stops at the buffer size, so a name that fills the buffer without a terminator
        // is not read past its end.
        if (ok) entry.name.assign(name, strnlen(name, sizeof name));
        writer_->Write(entry);
        return ok;
    }

    // Not recorded: where an instrument sits changes nothing on the wire, and
    // a replay has no port to tell.
    std::string PortPath(const std::string& interfacePath) override { return inner_.PortPath(interfacePath); }
    std::string Description() const override { return inner_.Description(); }
    bool IsSimulated() const override { return inner_.IsSimulated(); }

private:
    // Null when the caller keeps the bus. Calls go through inner_ in both cases.
    std::unique_ptr<UsbBus> owned_;
    UsbBus& inner_;
    const Writer writer_;
};

// Opens the file before the recording bus is built. On failure the owned pointer is destroyed on
// return, and with it a bus that was handed over; a bus the caller keeps is untouched.
std::unique_ptr<UsbBus> Start(std::unique_ptr<UsbBus> owned, UsbBus& inner, const std::string& path,
                              std::string& error) {
    auto writer = std::make_shared<UsbRecordWriter>();
    if (!writer->Open(path, inner.Description(), error)) return nullptr;
    return std::make_unique<RecordingBus>(std::move(owned), inner, std::move(writer));
}

}  // namespace

std::unique_ptr<UsbBus> StartUsbRecording(std::unique_ptr<UsbBus> inner, const std::string& path, std::string& error) {
    // The reference is taken before the move, because the order in which a call's arguments are
    // set up is not fixed and *inner could otherwise be read after inner was emptied. inner must
    // not be null.
    UsbBus& bus = *inner;
    return Start(std::move(inner), bus, path, error);
}

std::unique_ptr<UsbBus> StartUsbRecording(UsbBus& inner, const std::string& path, std::string& error) {
    return Start(nullptr, inner, path, error);
}
