#pragma once
// A small scripted stand-in for the USB driver seam: endpoints whose
// transfers follow a script (replies, failures, time taken) and capture what
// was sent, an instrument that acknowledges requests from a register file,
// and a device object and bus over such instruments. Used by the exact-
// behaviour tests of the device link and by its fuzz target.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/little_endian.h"
#include "base/wire_protocol.h"
#include "devicelink/usbdriver/usb_driver.h"

// One transfer of a scripted endpoint.
struct TransferStep {
    static constexpr uint32_t kEndpointTimeOut = UINT32_MAX;

    bool ok = true;
    std::vector<uint8_t> reply;   // IN: the bytes handed back (cut to the room)
    int32_t reportedLength = -1;  // what the transfer reports as moved (at most the room); -1: the real count
    uint32_t takesMs = 0;         // virtual time the transfer takes; kEndpointTimeOut: the endpoint's time-out
    UsbFailure failure = UsbFailure::Stalled;  // the kind of a failed step
    const char* detail = nullptr;              // the backend's name of the status
};

inline TransferStep Failure(uint32_t takesMs = TransferStep::kEndpointTimeOut, UsbFailure failure = UsbFailure::Stalled,
                            const char* detail = nullptr) {
    return {false, {}, 0, takesMs, failure, detail};
}

class ScriptedEndpoint final : public UsbEndpoint {
public:
    explicit ScriptedEndpoint(uint8_t address) : address_(address) {
        // With nothing scripted an IN transfer times out, an OUT transfer succeeds.
        fallback = IsIn() ? Failure() : TransferStep{};
    }

    bool IsIn() const { return (address_ & 0x80) != 0; }
    uint8_t Address() const override { return address_; }
    uint32_t TimeOutMs() const override { return timeOutMs_; }
    void SetTimeOutMs(uint32_t ms) override { timeOutMs_ = ms; }

    UsbTransferResult Transfer(std::span<uint8_t> buffer) override {
        ++transfers;
        timeOutsSeen.push_back(timeOutMs_);
        TransferStep step = fallback;
        if (!script.empty()) {
            step = std::move(script.front());
            script.pop_front();
        } else if (generator) {
            step = generator();
        }
        if (step.takesMs == TransferStep::kEndpointTimeOut)
            ProcessClock().SleepMs(timeOutMs_);
        else if (step.takesMs)
            ProcessClock().SleepMs(step.takesMs);
        if (!open) step = Failure(0);
        size_t moved = 0;
        if (IsIn()) {
            if (step.ok) {
                moved = std::min(step.reply.size(), buffer.size());
                if (moved > 0) std::memcpy(buffer.data(), step.reply.data(), moved);
            }
        } else if (step.ok) {
            moved = buffer.size();
            sent.emplace_back(buffer.begin(), buffer.end());
        }
        // A backend never reports more than the buffer.
        if (step.reportedLength >= 0) moved = std::min(static_cast<size_t>(step.reportedLength), buffer.size());
        if (!step.ok) ++failures;
        if (step.ok && !IsIn() && onSent) onSent(sent.back());
        return {step.ok ? UsbFailure::None : step.failure, moved, step.ok ? nullptr : step.detail};
    }

    std::deque<TransferStep> script;
    // Consulted when the script is empty, before the fallback.
    std::function<TransferStep()> generator;
    TransferStep fallback;
    bool open = true;
    // Called after every successful OUT transfer with the bytes sent.
    std::function<void(const std::vector<uint8_t>&)> onSent;

    std::vector<std::vector<uint8_t>> sent;
    std::vector<uint32_t> timeOutsSeen;
    int transfers = 0;
    int failures = 0;

private:
    uint8_t address_;
    uint32_t timeOutMs_ = 500;
};

// Builds a message of 32-bit words.
inline std::vector<uint8_t> Words(std::initializer_list<uint32_t> words) {
    std::vector<uint8_t> bytes(words.size() * 4);
    size_t at = 0;
    for (uint32_t word : words) {
        WriteLe32(bytes, at, word);
        at += 4;
    }
    return bytes;
}

inline uint32_t WordAt(const std::vector<uint8_t>& bytes, size_t index) { return ReadLe32(bytes, index * 4); }

// An instrument from the host's side: answers every request on an OUT
// endpoint with the acknowledge of its operation on the partner IN endpoint,
// from a register file. ISP_CTRL bit 0 set/cleared by a write; clearing it
// restarts the instrument (absent from the bus for rebootMs).
class ScriptedInstrument {
public:
    ScriptedInstrument(std::string name, std::u16string serial, bool dataEndpoints = true)
        : name(std::move(name)),
          serial(std::move(serial)),
          commandOut(0x01),
          commandIn(0x81),
          dataOut(0x03),
          dataIn(0x83),
          hasDataEndpoints(dataEndpoints) {
        registers[0x00] = 0x00010203;
        commandOut.onSent = [this](const std::vector<uint8_t>& request) { Answer(request, commandIn); };
        dataOut.onSent = [this](const std::vector<uint8_t>& request) { Answer(request, dataIn); };
    }

    bool Present() const { return !gone && ProcessClock().NowUs() >= absentUntilUs; }
    void SetOpen(bool isOpen) {
        for (ScriptedEndpoint* endpoint : {&commandOut, &commandIn, &dataOut, &dataIn}) endpoint->open = isOpen;
    }

    std::string name;
    std::u16string serial;
    ScriptedEndpoint commandOut, commandIn, dataOut, dataIn;
    bool hasDataEndpoints;
    std::map<uint32_t, uint32_t> registers;
    std::vector<uint32_t> fifoToRead;  // words handed out by FIFO reads
    std::vector<uint8_t> fifoWritten;  // payload bytes of FIFO writes
    std::vector<uint32_t> writes;      // addresses written, in order
    std::vector<uint32_t> reads;       // addresses read, in order
    bool answer = true;
    // Lets a test spoil an acknowledge before it is queued; false drops it.
    std::function<bool(std::vector<uint8_t>&)> mangle;
    // Lets a test change what a register read returns.
    std::function<uint32_t(uint32_t address, uint32_t stored)> readHook;
    uint32_t rebootMs = 1500;
    uint32_t firmwareAfterReboot = 0x00010203;
    bool gone = false;
    uint64_t absentUntilUs = 0;
    int reboots = 0;

private:
    void Answer(const std::vector<uint8_t>& request, ScriptedEndpoint& in) {
        if (request.size() < 16) return;
        const uint32_t tag = WordAt(request, 0);
        const uint32_t tns = WordAt(request, 1);
        const uint32_t address = WordAt(request, 2);
        const uint32_t count = WordAt(request, 3);
        std::vector<uint8_t> reply = Words({kpx::wire::kTagAck, tns, address, 0});
        bool restart = false;
        if (tag == kpx::wire::kTagRegisterWrite && request.size() >= 20) {
            const uint32_t value = WordAt(request, 4);
            writes.push_back(address);
            if (address == 0x10 && (registers[0x10] & 1) && !(value & 1)) restart = true;
            registers[address] = value;
        } else if (tag == kpx::wire::kTagRegisterRead) {
            reads.push_back(address);
            const uint32_t stored = registers[address];
            reply = Words({kpx::wire::kTagAck, tns, address, 0, readHook ? readHook(address, stored) : stored});
        } else if (tag == kpx::wire::kTagFifoWrite) {
            fifoWritten.insert(fifoWritten.end(), request.begin() + 16, request.end());
            reply = Words({kpx::wire::kTagAck, tns, address, count});
        } else if (tag == kpx::wire::kTagFifoRead && request.size() >= 20) {
            const size_t wanted = WordAt(request, 4);
            const size_t m = std::min(wanted, fifoToRead.size());
            reply = Words({kpx::wire::kTagAck, tns, address, static_cast<uint32_t>(m)});
            for (size_t i = 0; i < m; ++i) {
                reply.resize(reply.size() + 4);
                WriteLe32(reply, reply.size() - 4, fifoToRead[i]);
            }
            fifoToRead.erase(fifoToRead.begin(), fifoToRead.begin() + static_cast<long>(m));
        }
        const bool answerThis = mangle ? mangle(reply) : true;
        if (answer && answerThis) in.script.push_back({true, reply, -1, 0});
        if (restart) {
            ++reboots;
            registers[0x10] &= ~1u;
            registers[0x00] = firmwareAfterReboot;
            absentUntilUs = ProcessClock().NowUs() + uint64_t{rebootMs} * 1000;
        }
    }
};

// The driver's device object over a list of scripted instruments.
class ScriptedDevice final : public UsbDevice {
public:
    explicit ScriptedDevice(std::vector<ScriptedInstrument*> instruments) : instruments_(std::move(instruments)) {}

    int DeviceCount() override { return static_cast<int>(Present().size()); }
    bool Open(int index) override {
        Close();
        ++opens;
        const auto present = Present();
        if (index < 0 || index >= static_cast<int>(present.size())) return false;
        current_ = present[static_cast<size_t>(index)];
        current_->SetOpen(true);
        return true;
    }
    void Close() override {
        if (current_) current_->SetOpen(false);
        current_ = nullptr;
        ++closes;
    }
    bool IsOpen() const override { return current_ != nullptr; }
    std::string FriendlyName() const override { return current_ ? current_->name : std::string(); }
    std::u16string SerialNumber() const override { return current_ ? current_->serial : std::u16string(); }
    bool DeviceDescriptor(uint8_t (&descriptor)[18]) const override {
        std::memset(descriptor, 0, sizeof descriptor);
        return current_ != nullptr;
    }
    int EndpointCount() const override { return current_ ? (current_->hasDataEndpoints ? 5 : 3) : 0; }
    UsbEndpoint* Endpoint(int index) override {
        if (!current_) return nullptr;
        switch (index) {
            case 1: return &current_->commandOut;
            case 2: return &current_->commandIn;
            case 3: return current_->hasDataEndpoints ? &current_->dataOut : nullptr;
            case 4: return current_->hasDataEndpoints ? &current_->dataIn : nullptr;
            default: return nullptr;  // the control endpoint has no bulk object
        }
    }
    UsbEndpoint* BulkInEndpoint() override { return current_ ? &current_->commandIn : nullptr; }
    UsbEndpoint* BulkOutEndpoint() override { return current_ ? &current_->commandOut : nullptr; }
    bool CyclePort() override { return current_ != nullptr; }

    int opens = 0;
    int closes = 0;

private:
    std::vector<ScriptedInstrument*> Present() const {
        std::vector<ScriptedInstrument*> present;
        for (ScriptedInstrument* instrument : instruments_)
            if (instrument->Present()) present.push_back(instrument);
        return present;
    }

    std::vector<ScriptedInstrument*> instruments_;
    ScriptedInstrument* current_ = nullptr;
};

// A bus with given interface paths and name answers, and device objects over
// its instruments.
class ScriptedBus final : public UsbBus {
public:
    struct PathEntry {
        std::string path;
        bool nameOk;
        std::string name;
    };

    std::unique_ptr<UsbDevice> CreateDevice(const char*) override {
        auto device = std::make_unique<ScriptedDevice>(instruments);
        lastDevice = device.get();
        device->Open(0);
        return device;
    }
    bool InterfacePaths(const char*, std::vector<std::string>& out) override {
        out.clear();
        if (!listAvailable) return false;
        for (const PathEntry& entry : paths) out.push_back(entry.path);
        return true;
    }
    bool RequestDeviceName(const std::string& path, char (&name)[kpx::usb::kDeviceNameBufferSize]) override {
        ++nameRequests;
        if (onNameRequest) onNameRequest(path);
        for (const PathEntry& entry : paths)
            if (entry.path == path && entry.nameOk) {
                std::memset(name, 0, sizeof name);
                std::memcpy(name, entry.name.data(), std::min(entry.name.size(), sizeof name - 1));
                return true;
            }
        return false;
    }
    std::string Description() const override { return "scripted"; }
    bool IsSimulated() const override { return true; }

    std::vector<PathEntry> paths;
    std::vector<ScriptedInstrument*> instruments;
    bool listAvailable = true;
    int nameRequests = 0;
    // Called at the start of every name request with its path.
    std::function<void(const std::string&)> onNameRequest;
    ScriptedDevice* lastDevice = nullptr;
};
