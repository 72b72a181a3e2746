// Without KPX_SIMULATOR the whole program reaches instruments through the
// libusb backend. A program of its own: the process bus lives until exit.

#include <gmock/gmock.h>
#include <stdlib.h>

#include "base/clock.h"
#include "devicelink/device_discovery.h"
#include "devicelink/device_label.h"
#include "devicelink/usbdriver/usb_driver.h"
#include "emulated_usb_bus.h"

namespace {

TEST(LibusbProcessBusTest, WithoutSimulatorTheProcessBusListsTheRealInstruments) {
    unsetenv("KPX_SIMULATOR");
    VirtualClock clock;
    ScopedProcessClock useClock(clock);
    EmulatedUsbBus emulated;
    SimInstrumentConfig config = DefaultInstrumentConfig("KPX-630", "A1B2C3D4");
    config.timing = SimTiming::ZeroLatency();
    emulated.Plug(config);

    std::string error;
    ASSERT_TRUE(InitProcessUsbBus(error)) << error;
    UsbBus& bus = ProcessUsbBus();
    EXPECT_FALSE(bus.IsSimulated());
    EXPECT_THAT(bus.Description(), ::testing::StartsWith("libusb 1."));
    const std::vector<DeviceEntry> entries = EnumerateDevices(kpx::usb::kKpxInterfaceGuid);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(MakeDeviceLabel(entries[0].name, entries[0].id), "KPX-630 [A1B2C3D4]");
}

}  // namespace
