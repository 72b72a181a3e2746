// KPX_SIMULATOR, KPX_SIM_TIME and KPX_SIM_TRACE set the whole process up.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "base/clock.h"
#include "devicelink/usbdriver/usb_driver.h"
#include "support/test_platform.h"

using namespace kpx;

namespace {

// The variables are read when the process bus is set up, so they must be set before
// InitProcessUsbBus.
TEST(SimProcessBusTest, ProfileFromTheEnvironmentWithVirtualTimeAndTrace) {
    const std::string trace = testing::TempDir() + "kpx_sim_trace.txt";
    // A trace left by an earlier run would put foreign lines ahead of the two read below.
    std::remove(trace.c_str());
    SetVariable("KPX_SIMULATOR", KPX_SIM_PROFILE_DIR "/two-instruments.toml");
    SetVariable("KPX_SIM_TRACE", trace);
    std::string error;
    ASSERT_TRUE(InitProcessUsbBus(error)) << error;
    EXPECT_TRUE(error.empty());
    UsbBus& bus = ProcessUsbBus();
    EXPECT_TRUE(bus.IsSimulated());
    EXPECT_EQ(bus.Description(), "simulated: KPX-630 A1B2C3D4, KPX-612 E6E1E2E0");

    // The profile asks for virtual time: ten seconds of sleep cost nothing.
    const uint64_t before = ProcessClock().NowUs();
    ProcessClock().SleepMs(10'000);
    EXPECT_EQ(ProcessClock().NowUs() - before, 10'000'000u);

    auto device = bus.CreateDevice(usb::kKpxInterfaceGuid);
    ASSERT_TRUE(device->IsOpen());
    // Four little-endian words: the tag 0x0B44520B, transaction number 5, register address 0, and
    // 0.
    uint8_t request[16] = {0x0B, 0x52, 0x44, 0x0B, 0x05, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    ASSERT_TRUE(device->Endpoint(1)->Transfer(request).Ok());
    uint8_t reply[64];
    ASSERT_TRUE(device->Endpoint(2)->Transfer(reply).Ok());

    std::ifstream file(trace);
    std::string out, in;
    ASSERT_TRUE(std::getline(file, out));
    ASSERT_TRUE(std::getline(file, in));
    // The stamps match because no virtual millisecond passes between the exchange and this line.
    const std::string ms = std::to_string(ProcessClock().NowUs() / 1000);
    // Bytes appear in memory order in groups of four. 81 is endpoint 1 with the USB IN bit 0x80,
    // and the last group of the reply, 00020200, is the value 0x00020200.
    EXPECT_EQ(out, ms + " 01 OUT 0b52440b 05000000 00000000 00000000");
    EXPECT_EQ(in, ms + " 81 IN 0b41430b 05000000 00000000 01000000 00020200");
}

}  // namespace
