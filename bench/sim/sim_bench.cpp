// Host time per exchange through the UsbDriver interface on a zero-latency
// simulated instrument: the simulator must never dominate an engine
// benchmark (goal: under 1 us per register read and per 512-byte FIFO write).

#include <benchmark/benchmark.h>

#include <array>
#include <cstring>

#include "base/clock.h"
#include "base/little_endian.h"
#include "devicelink/usbdriver/simulated_usb_bus.h"
#include "sim/sim_wire.h"

namespace {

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
        device = bus.CreateDevice(kKpxInterfaceGuid);
        out = device->Endpoint(3);  // 0x03: the data pair
        in = device->Endpoint(4);
    }

    // One request and its reply; false when either transfer fails.
    bool Exchange(uint8_t* request, int32_t requestBytes, uint8_t* reply, int32_t room) {
        int32_t length = requestBytes;
        if (!out->Transfer(request, length)) return false;
        length = room;
        return in->Transfer(reply, length);
    }

    void WriteRegister(uint32_t address, uint32_t value) {
        std::array<uint8_t, 20> request{};
        WriteLe32(request, 0, kSimTagRegisterWrite);
        WriteLe32(request, 4, tns++);
        WriteLe32(request, 8, address);
        WriteLe32(request, 12, 1);
        WriteLe32(request, 16, value);
        std::array<uint8_t, 16> reply{};
        Exchange(request.data(), 20, reply.data(), 16);
    }
};

void BM_RegisterReadExchange(benchmark::State& state) {
    Rig rig(SimTiming::ZeroLatency());
    std::array<uint8_t, 16> request{};
    std::array<uint8_t, 20> reply{};
    WriteLe32(request, 0, kSimTagRegisterRead);
    WriteLe32(request, 8, kRegIspSts);
    for (auto _ : state) {
        WriteLe32(request, 4, rig.tns++);
        if (!rig.Exchange(request.data(), 16, reply.data(), 20)) state.SkipWithError("exchange failed");
        benchmark::DoNotOptimize(reply);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RegisterReadExchange);

void BM_FifoWrite512Exchange(benchmark::State& state) {
    Rig rig(SimTiming::ZeroLatency());
    rig.WriteRegister(kRegIspCtrl, 1);
    constexpr uint32_t kOperationBytes = 64 * 1024 * 1024;
    const auto start = [&] {
        rig.WriteRegister(kRegIspSize, kOperationBytes);
        rig.WriteRegister(kRegIspAddr, 0);
        rig.WriteRegister(kRegIspSts, kDestFpga);
    };
    start();
    std::array<uint8_t, 16 + 512> request{};
    std::array<uint8_t, 16> reply{};
    WriteLe32(request, 0, kSimTagFifoWrite);
    WriteLe32(request, 8, kRegIspSpace);
    WriteLe32(request, 12, 128);
    std::memset(request.data() + 16, 0x5A, 512);
    uint32_t sent = 0;
    for (auto _ : state) {
        if (sent == kOperationBytes) {
            state.PauseTiming();
            start();
            sent = 0;
            state.ResumeTiming();
        }
        WriteLe32(request, 4, rig.tns++);
        if (!rig.Exchange(request.data(), static_cast<int32_t>(request.size()), reply.data(), 16) ||
            ReadLe32(reply, 12) != 128) {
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
