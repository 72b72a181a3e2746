// What happens after the wizard closes, against a simulated KPX-630.

#include "session/release_at_exit.h"
#include "devicelink/instrument.h"

#include <gtest/gtest.h>

#include "base/clock.h"
#include "devicelink/auto_lock.h"
#include "devicelink/usbdriver/simulated_usb_bus.h"
#include "log/log.h"
#include "session/session_device.h"
#include "session/wizard_session.h"

namespace {

// Serial and model match the instrument that SetUp puts on the bus.
const Instrument kKpx630{.serial = "A1B2C3D4", .model = "KPX-630"};

class ReleaseAtExitTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The session outlives a single test, so it is reset both here and in TearDown. TearDown
        // runs before the fixture's members are destroyed, so the simulated bus and clock still
        // exist during that reset.
        ResetSession();
        SimInstrumentConfig config = DefaultInstrumentConfig("KPX-630", "A1B2C3D4");
        config.timing = SimTiming::ZeroLatency();
        // The instrument belongs to the bus; this pointer only watches its state.
        kpx_ = &bus_.AddInstrument(config);
    }
    void TearDown() override { ResetSession(); }

    // Opens the instrument as the device list page does: locked, in ISP mode.
    void OpenAsTheWizardDoes() {
        ASSERT_TRUE(OpenSelectedDevice(kKpx630));
        ASSERT_TRUE(kpx_->InIspMode());
        ASSERT_TRUE(Session().channel.deviceLock);
    }

    // Tries to take the lock for the same serial. The result is false while the session holds it,
    // and the temporary object lasts only for this expression.
    static bool LockIsFree() { return CAutoLock("A1B2C3D4").Held(); }

    VirtualClock clock_;
    ScopedProcessClock useClock_{clock_};
    SimulatedUsbBus bus_;
    ScopedProcessUsbBus useBus_{bus_};
    SimInstrument* kpx_ = nullptr;
};

TEST_F(ReleaseAtExitTest, AttachedDeviceLeavesIspModeIsClosedAndUnlocked) {
    OpenAsTheWizardDoes();
    EXPECT_FALSE(LockIsFree());
    ReleaseAtExit();
    // Gives the instrument five seconds of virtual time to settle after the release before its
    // state is checked.
    clock_.AdvanceMs(5000);
    EXPECT_TRUE(kpx_->OnBus());
    EXPECT_FALSE(kpx_->InIspMode()) << "back in normal mode";
    EXPECT_EQ(Session().channel.device, nullptr);
    EXPECT_EQ(Session().channel.deviceLock, nullptr);
    EXPECT_EQ(Session().channel.commandOut, nullptr);
    EXPECT_EQ(Session().channel.commandIn, nullptr);
    EXPECT_TRUE(LockIsFree());
}

// The device itself stays open in the session, and only the lock and the two command endpoints are
// cleared. The release must then send nothing to the instrument, which stays in ISP mode, but
// still let go of the device.
TEST_F(ReleaseAtExitTest, ClearedCommandEndpointsSkipLeavingIspMode) {
    OpenAsTheWizardDoes();
    // As after a power cycle the job could not complete.
    Session().channel.deviceLock.reset();
    Session().channel.commandOut = nullptr;
    Session().channel.commandIn = nullptr;
    ReleaseAtExit();
    EXPECT_TRUE(kpx_->InIspMode()) << "no attempt to leave ISP mode";
    EXPECT_EQ(Session().channel.device, nullptr);
}

// No instrument is opened, so this shows that stopping the log does not depend on having a device
// to release.
TEST_F(ReleaseAtExitTest, NoDeviceStillStopsTheLog) {
    ASSERT_EQ(StartLogTransmitter("", "127.0.0.1", 9, 1), 0);
    ASSERT_TRUE(LogActive());
    ReleaseAtExit();
    EXPECT_FALSE(LogActive());
    EXPECT_EQ(Session().channel.device, nullptr);
}

}  // namespace
