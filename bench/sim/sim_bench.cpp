// Host time per exchange through the UsbDriver interface on a zero-latency
// simulated instrument: the simulator must never dominate an engine
// benchmark (goal: under 1 us per register read and per 512-byte FIFO write).

#include <benchmark/benchmark.h>

#include <array>
#include <cstring>

#include "base/clock.h"
#include "base/little_endian.h"
#include "base/wire_protocol.h"
#include "devicelink/usbdriver/simulated_usb_bus.h"

using namespace kpx;

namespace {

// Members are destroyed in reverse order, so the device goes before the bus that created it, and
// the bus before the process clock is restored. The clock is likewise in place before the bus is
// built.
struct Rig {
    VirtualClock clock;
    ScopedProcessClock useClock{clock};
    SimulatedUsbBus bus;
    std::unique_ptr<UsbDevice> device;
    UsbEndpoint* out = nullptr;
    UsbEndpoint* in = nullptr;
    uint32_t tns = 0;

    explicit Rig(const SimTiming& timing) {
        SimInstrumentConfig config = DefaultInstrumentConfig("KPX-630", "A1B2C3D4");
        config.timing = timing;
        bus.AddInstrument(config);
        device = bus.CreateDevice(usb::kKpxInterfaceGuid);
        out = device->Endpoint(3);  // 0x03: the data pair
        in = device->Endpoint(4);
    }

    // One request and its reply; false when either transfer fails.
    bool Exchange(std::span<uint8_t> request, std::span<uint8_t> reply) {
        // The && stops at a failed request, so no reply is then awaited.
        return out->Transfer(request).Ok() && in->Transfer(reply).Ok();
    }

    // Sends a 20-byte request: tag, running number, address, a count of one word, then the value.
    // The 16-byte reply is read to complete the exchange, but its contents are not examined.
    void WriteRegister(uint32_t address, uint32_t value) {
        std::array<uint8_t, 20> request{};
        WriteLe32(request, 0, wire::kTagRegisterWrite);
        WriteLe32(request, 4, tns++);
        WriteLe32(request, 8, address);
        WriteLe32(request, 12, 1);
        WriteLe32(request, 16, value);
        std::array<uint8_t, 16> reply{};
        Exchange(request, reply);
    }
};

void BM_RegisterReadExchange(benchmark::State& state) {
    Rig rig(SimTiming::ZeroLatency());
    std::array<uint8_t, 16> request{};
    std::array<uint8_t, 20> reply{};
    WriteLe32(request, 0, wire::kTagRegisterRead);
    WriteLe32(request, 8, reg::ISP_STS);
    for (auto _ : state) {
        // Only the running number changes between reads; the rest of the request is built once,
        // outside the timed loop.
        WriteLe32(request, 4, rig.tns++);
        if (!rig.Exchange(request, reply)) state.SkipWithError("exchange failed");
        benchmark::DoNotOptimize(reply);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RegisterReadExchange);

void BM_FifoWrite512Exchange(benchmark::State& state) {
    Rig rig(SimTiming::ZeroLatency());
    rig.WriteRegister(reg::ISP_CTRL, 1);
    // A multiple of 512, so the sent count meets it exactly, after 64 MiB / 512 = 131072 writes.
    constexpr uint32_t kOperationBytes = 64 * 1024 * 1024;
    // Size and address are written before the status register, which comes last with the
    // destination.
    const auto start = [&] {
        rig.WriteRegister(reg::ISP_SIZE, kOperationBytes);
        rig.WriteRegister(reg::ISP_ADDR, 0);
        rig.WriteRegister(reg::ISP_STS, isp::kDestFpga);
    };
    start();
    std::array<uint8_t, 16 + 512> request{};
    std::array<uint8_t, 16> reply{};
    WriteLe32(request, 0, wire::kTagFifoWrite);
    WriteLe32(request, 8, reg::ISP_SPACE);
    // The count is in 32-bit words: 128 * 4 = 512 bytes of payload after the 16-byte header.
    WriteLe32(request, 12, 128);
    std::memset(request.data() + 16, 0x5A, 512);
    uint32_t sent = 0;
    for (auto _ : state) {
        // The announced size is used up, so a new operation is set up with the timer paused,
        // keeping its three register writes out of the result.
        if (sent == kOperationBytes) {
            state.PauseTiming();
            start();
            sent = 0;
            state.ResumeTiming();
        }
        WriteLe32(request, 4, rig.tns++);
        // A transfer can succeed with fewer words taken, so the count in the reply must also equal
        // the 128 sent.
        if (!rig.Exchange(request, reply) || ReadLe32(reply, 12) != 128) {
            state.SkipWithError("FIFO write not taken");
            break;
        }
        sent += 512;
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * 512);
}
BENCHMARK(BM_FifoWrite512Exchange);

}  // namespace

BENCHMARK_MAIN();
