// Host time of one register read through the whole device link (register
// operation, transport, USB driver seam, simulated backend) on an instrument
// without latency, with the log off and with the log on. Goal: under 2 us
// per exchange with the log off.

#include <benchmark/benchmark.h>

#include "base/clock.h"
#include "base/wire_protocol.h"
#include "devicelink/endpoint_binding.h"
#include "devicelink/register_access.h"
#include "devicelink/usbdriver/simulated_usb_bus.h"
#include "log/log.h"

using namespace kpx;

namespace {

class OpenInstrument {
public:
    OpenInstrument() {
        SimInstrumentConfig config = DefaultInstrumentConfig("KPX-630", "A1B2C3D4");
        config.timing = SimTiming::ZeroLatency();
        bus_.AddInstrument(config);
        SetProcessUsbBus(&bus_);
        device_ = bus_.CreateDevice(usb::kKpxInterfaceGuid);
        if (!device_) return;
        if (const std::optional<EndpointBinding> binding = BindEndpoints(*device_, 0)) {
            pair_ = binding->CommandPair();
            opened_ = true;
        }
    }
    ~OpenInstrument() { SetProcessUsbBus(nullptr); }

    bool Opened() const { return opened_; }
    const EndpointPair& Pair() const { return pair_; }

private:
    SimulatedUsbBus bus_;
    std::unique_ptr<UsbDevice> device_;
    EndpointPair pair_;
    bool opened_ = false;
};

void ReadRegister(benchmark::State& state) {
    OpenInstrument instrument;
    if (!instrument.Opened()) {
        state.SkipWithError("simulated instrument did not open");
        return;
    }
    uint32_t value = 0;
    for (auto _ : state) {
        if (!ReadWordRegister(instrument.Pair(), reg::FW_VERSION, value)) {
            state.SkipWithError("register read failed");
            break;
        }
        benchmark::DoNotOptimize(value);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_ReadWordRegister_LogOff(benchmark::State& state) { ReadRegister(state); }

void BM_ReadWordRegister_LogOn(benchmark::State& state) {
    // A running transmitter keeping level-1 traces; the receiver need not exist
    // (UDP), so every call formats and queues its record as in the field.
    if (StartLogTransmitter("127.0.0.1", "127.0.0.1", 9, 1) != 0) {
        state.SkipWithError("log transmitter did not start");
        return;
    }
    ReadRegister(state);
    StopLog();
}

}  // namespace

BENCHMARK(BM_ReadWordRegister_LogOff);
BENCHMARK(BM_ReadWordRegister_LogOn);

BENCHMARK_MAIN();
