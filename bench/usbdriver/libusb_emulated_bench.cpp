// What one register read costs through the whole device link and the libusb
// backend, on a umockdev bus answered by a simulated instrument without
// latency. This is the cost of the emulation (every URB and every read of
// the host's memory is a socket round trip to umockdev's thread), not a
// speed figure of the backend: it says how long the functional tests may
// take. Real instruments are bound by their USB latency instead.

#include <benchmark/benchmark.h>

#include <memory>

#include "base/clock.h"
#include "base/wire_protocol.h"
#include "devicelink/endpoint_binding.h"
#include "devicelink/endpoint_pair.h"
#include "devicelink/register_access.h"
#include "devicelink/usbdriver/libusb_usb_bus.h"
#include "emulated_usb_bus.h"
#include "umockdev_restart.h"

namespace {

void BM_ReadWordRegister_EmulatedLibusb(benchmark::State& state) {
    VirtualClock clock;
    ScopedProcessClock useClock(clock);
    EmulatedUsbBus emulated;
    SimInstrumentConfig config = DefaultInstrumentConfig("KPX-630", "A1B2C3D4");
    config.timing = SimTiming::ZeroLatency();
    emulated.Plug(config);
    auto bus = std::make_unique<LibusbUsbBus>();
    auto device = bus->CreateDevice(kpx::usb::kKpxInterfaceGuid);
    const std::optional<EndpointBinding> binding = BindEndpoints(*device, 0);
    if (!binding) {
        state.SkipWithError("emulated instrument did not open");
        return;
    }
    uint32_t value = 0;
    for (auto _ : state) {
        if (!ReadWordRegister(binding->CommandPair(), kpx::reg::FW_VERSION, value)) {
            state.SkipWithError("register read failed");
            break;
        }
        benchmark::DoNotOptimize(value);
    }
    state.SetItemsProcessed(state.iterations());
    device.reset();
}
BENCHMARK(BM_ReadWordRegister_EmulatedLibusb)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    if (!RestartUnderUmockdev(argv)) return 1;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
