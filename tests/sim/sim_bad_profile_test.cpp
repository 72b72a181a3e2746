// A bad KPX_SIMULATOR stops the program from starting; nothing simulated is
// left reachable half-configured.

#include <gtest/gtest.h>

#include <cstdlib>

#include "devicelink/usbdriver/usb_driver.h"
#include "support/test_platform.h"

using namespace kpx;

namespace {

TEST(SimBadProfileTest, BadSettingFailsInitialisationWithItsMessage) {
    SetVariable("KPX_SIMULATOR", "KPX-630@A1A1A1A1,KPX-655@A1A1A1A1");
    std::string error;
    EXPECT_FALSE(InitProcessUsbBus(error));
    EXPECT_EQ(error, "KPX_SIMULATOR: item 2: serial A1A1A1A1 is used twice");
    EXPECT_FALSE(ProcessUsbBus().IsSimulated());
    std::vector<std::string> paths;
    EXPECT_TRUE(ProcessUsbBus().InterfacePaths(usb::kKpxInterfaceGuid, paths));
    EXPECT_TRUE(paths.empty());
    // Asked again, the answer stays.
    EXPECT_FALSE(InitProcessUsbBus(error));
    EXPECT_FALSE(error.empty());
}

}  // namespace
