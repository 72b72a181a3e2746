#pragma once
// A simulated bus on virtual time with one open device object, and a host
// side that speaks the wire protocol with its own encoder (words written
// out by hand here, never the simulator's), for the simulator's tests.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "base/clock.h"
#include "base/wire_protocol.h"
#include "devicelink/usbdriver/simulated_usb_bus.h"

using Bytes = std::vector<uint8_t>;

inline Bytes Words(std::initializer_list<uint32_t> words) {
    Bytes bytes;
    for (const uint32_t w : words) {
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(w >> (8 * i)));
    }
    return bytes;
}

inline uint32_t WordAt(const Bytes& bytes, size_t index) {
    return uint32_t{bytes.at(4 * index)} | uint32_t{bytes.at(4 * index + 1)} << 8 |
           uint32_t{bytes.at(4 * index + 2)} << 16 | uint32_t{bytes.at(4 * index + 3)} << 24;
}

class SimFixture : public ::testing::Test {
protected:
    SimFixture() : useClock_(clock) {}

    SimInstrument& Add(SimInstrumentConfig config) { return bus.AddInstrument(config); }
    SimInstrument& AddZeroLatency(const std::string& model, const std::string& serial = "A1B2C3D4",
                                  bool dataEndpoints = true) {
        SimInstrumentConfig config = DefaultInstrumentConfig(model, serial);
        config.timing = SimTiming::ZeroLatency();
        config.dataEndpoints = dataEndpoints;
        return Add(config);
    }

    // Opens the first device of the bus (again).
    UsbDevice& Device() {
        if (!device_) device_ = bus.CreateDevice(kpx::usb::kKpxInterfaceGuid);
        if (!device_->IsOpen()) {
            EXPECT_TRUE(device_->Open(0));
        }
        return *device_;
    }
    UsbEndpoint* EndpointAt(uint8_t address) {
        UsbDevice& device = Device();
        for (int i = 0; i < device.EndpointCount(); ++i) {
            if (UsbEndpoint* endpoint = device.Endpoint(i); endpoint && endpoint->Address() == address) return endpoint;
        }
        return nullptr;
    }

    bool Send(const Bytes& request, uint8_t out = 0x01) {
        Bytes copy = request;
        UsbEndpoint* endpoint = EndpointAt(out);
        if (!endpoint) return false;
        const UsbTransferResult sent = endpoint->Transfer(copy);
        return sent.Ok() && sent.length == copy.size();
    }
    // The next reply on the IN endpoint; empty when the transfer failed.
    Bytes Receive(uint8_t in = 0x81, int32_t room = 4096) {
        Bytes reply(static_cast<size_t>(room));
        UsbEndpoint* endpoint = EndpointAt(in);
        if (!endpoint) return {};
        endpoint->SetTimeOutMs(250);
        const UsbTransferResult read = endpoint->Transfer(reply);
        if (!read.Ok()) return {};
        reply.resize(read.length);
        return reply;
    }
    Bytes Exchange(const Bytes& request, uint8_t out = 0x01) {
        return Send(request, out) ? Receive(static_cast<uint8_t>(out | 0x80)) : Bytes{};
    }

    // Host-side operations; each takes the next tns.
    uint32_t Read(uint32_t address, uint8_t out = 0x01) {
        const Bytes reply = Exchange(Words({kpx::wire::kTagRegisterRead, tns_++, address, 0}), out);
        EXPECT_EQ(reply.size(), 20u) << "register " << address;
        return reply.size() == 20 ? WordAt(reply, 4) : 0xDEADBEEF;
    }
    void Write(uint32_t address, uint32_t value, uint8_t out = 0x01) {
        const Bytes reply = Exchange(Words({kpx::wire::kTagRegisterWrite, tns_++, address, 1, value}), out);
        EXPECT_EQ(reply.size(), 16u) << "register " << address;
    }
    // Returns the words the instrument accepted.
    uint32_t WriteFifo(const Bytes& data, uint8_t out = 0x01) {
        Bytes request = Words({kpx::wire::kTagFifoWrite, tns_++, 0x15, static_cast<uint32_t>(data.size() / 4)});
        request.insert(request.end(), data.begin(), data.end());
        const Bytes reply = Exchange(request, out);
        EXPECT_EQ(reply.size(), 16u);
        return reply.size() == 16 ? WordAt(reply, 3) : 0;
    }
    Bytes ReadInfo(uint32_t bytes) {
        const Bytes reply = Exchange(Words({kpx::wire::kTagFifoRead, tns_, 0x2A, 1, bytes / 4}));
        ++tns_;
        if (reply.size() < 16) return {};
        return Bytes(reply.begin() + 16, reply.end());
    }
    void EnterIsp() {
        Write(kpx::reg::ISP_CTRL, Read(kpx::reg::ISP_CTRL) | 1);
        clock.AdvanceMs(1000);
    }
    uint32_t Status() { return Read(kpx::reg::ISP_STS); }

    // The host's programming sequence in its plainest form: size, address,
    // destination, wait for state 2, stream the data while the FIFO has
    // room, wait for state 0. Returns the last status word; virtual time
    // advances in 1 ms steps while the instrument is busy or full.
    uint32_t Program(uint8_t destination, uint32_t address, const Bytes& data, uint8_t out = 0x01);

    VirtualClock clock{1'000'000};
    SimulatedUsbBus bus;
    uint32_t tns_ = 100;

private:
    ScopedProcessClock useClock_;
    std::unique_ptr<UsbDevice> device_;
};
