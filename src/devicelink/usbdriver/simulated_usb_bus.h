#pragma once
// The simulated backend: a UsbBus over a SimBus. Tests build one, add
// instruments and install it for a scope:
//
//   VirtualClock clock;
//   ScopedProcessClock useClock(clock);
//   SimulatedUsbBus bus;
//   SimInstrumentConfig config = DefaultInstrumentConfig("KPX-630", "A1B2C3D4");
//   config.timing = SimTiming::ZeroLatency();
//   SimInstrument& kpx = bus.AddInstrument(config);
//   ScopedProcessUsbBus useBus(bus);
//   ... device link code under test ...
//   EXPECT_TRUE(kpx.InIspMode());
//   kpx.SetFaults(...);                      // inject
//   kpx.FlashBytes(kDestUx, 0, 16);          // inspect
//
// Device objects list the instruments on the bus in bus order. Endpoint
// table of an open device: index 0 the control endpoint (a null entry),
// then 0x01, 0x81 and, when the instrument has them, 0x03, 0x83. Failed
// transfers leave errno set (ETIMEDOUT, ENODEV, EOVERFLOW, EBADF) and the
// endpoint's NT, USBD and last-error codes of usb_status_codes.h.

#include <memory>
#include <string>
#include <vector>

#include "devicelink/usbdriver/usb_driver.h"
#include "sim/sim_bus.h"
#include "sim/sim_profile.h"

class SimulatedUsbBus final : public UsbBus {
public:
    SimulatedUsbBus() = default;
    // Adds the profile's instruments (the profile's time setting is the
    // caller's business: see InitProcessUsbBus).
    explicit SimulatedUsbBus(const SimProfile& profile);

    SimBus& Sim() { return sim_; }
    SimInstrument& AddInstrument(const SimInstrumentConfig& config) { return sim_.AddInstrument(config); }

    std::unique_ptr<UsbDevice> CreateDevice(const char* interfaceGuid) override;
    bool InterfacePaths(const char* interfaceGuid, std::vector<std::string>& paths) override;
    bool RequestDeviceName(const std::string& path, char (&name)[kpx::usb::kDeviceNameBufferSize]) override;
    std::string PortPath(const std::string& interfacePath) override;
    std::string Description() const override;
    bool IsSimulated() const override { return true; }

private:
    mutable SimBus sim_;
};
