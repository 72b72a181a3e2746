#pragma once
// The simulated bus: any number of instruments, in the order they were
// added, and the optional transfer trace. The backend adapter
// (devicelink/usbdriver/simulated_usb_bus.h) puts a UsbBus face on it.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "sim/sim_config.h"
#include "sim/sim_instrument.h"
#include "sim/sim_trace.h"

class SimBus {
public:
    SimBus() = default;
    SimBus(const SimBus&) = delete;
    SimBus& operator=(const SimBus&) = delete;

    // The instrument lives as long as the bus; the reference stays valid.
    SimInstrument& AddInstrument(const SimInstrumentConfig& config);
    size_t InstrumentCount();
    SimInstrument& Instrument(size_t index);
    // Null when no instrument has that serial.
    SimInstrument* FindBySerial(const std::string& serial);
    // The instruments on the bus now, in bus order.
    std::vector<SimInstrument*> PresentInstruments();

    // Every instrument that has a state file loads it (RestoreState); false
    // with the first reason one could not.
    bool RestoreStates(std::string& error);

    // Starts appending every transfer to path (KPX_SIM_TRACE).
    bool OpenTrace(const std::string& path, std::string& error) { return trace_.Open(path, error); }

    // "simulated: KPX-630 A1B2C3D4, KPX-655 SIM00002"
    std::string Description();

private:
    std::mutex mutex_;
    SimTrace trace_;
    std::vector<std::unique_ptr<SimInstrument>> instruments_;
};
