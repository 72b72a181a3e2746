/*
 * Checks the way from a chosen instrument to a session ready for use: taking the lock, finding the
 * device whose name and serial text match, binding its endpoints and preparing the model. Scripted
 * instruments record what is read, written and sent, so the tests can also tell what did not
 * happen. Results of the lower steps go through Take, after which commandOut, commandIn, dataOut
 * and dataIn are the bound endpoints. OpenSelectedDevice instead leaves its device, lock and
 * endpoints in Session(), which persists between calls until ResetSession.
 */
#include "devicelink/endpoint_binding.h"
#include "devicelink/instrument.h"

#include <gmock/gmock.h>

#include "base/wire_protocol.h"
#include "devicelink/auto_lock.h"
#include "devicelink_fixture.h"
#include "lock_contender.h"
#include "lock_holder.h"
#include "scripted_usb.h"
#include "session/session_device.h"

using namespace kpx;

using ::testing::ElementsAre;

class DeviceOpenTest : public DeviceLinkTest {
protected:
    DeviceOpenTest() {
        bus.instruments = {&first, &second};
        SetProcessUsbBus(&bus);
    }
    ~DeviceOpenTest() override {
        // The session points to endpoints of first and second, so it is emptied while these
        // members and the bus still exist.
        ResetSession();
        SetProcessUsbBus(nullptr);
    }

    ScriptedInstrument first{"KPX-630", u"A1B2C3D4"};
    // A serial of 16 characters appears swapped in pairs, as BADCFEHGJILKNMPO, which separates the
    // raw serial from its text. The false leaves this instrument without data endpoints of its
    // own.
    ScriptedInstrument second{"KPX-810", u"ABCDEFGHIJKLMNOP", false};
    ScriptedBus bus;
};

TEST_F(DeviceOpenTest, BindTakesTheFourEndpointsWith500MsTimeOuts) {
    ScriptedDevice device({&first});
    // A value other than 500 beforehand, so the check below shows that binding sets the time-out.
    first.commandIn.SetTimeOutMs(9);
    EXPECT_TRUE(Take(BindEndpoints(device, 0)));
    EXPECT_EQ(commandOut, &first.commandOut);
    EXPECT_EQ(commandIn, &first.commandIn);
    EXPECT_EQ(dataOut, &first.dataOut);
    EXPECT_EQ(dataIn, &first.dataIn);
    for (UsbEndpoint* endpoint : {commandOut, commandIn, dataOut, dataIn}) EXPECT_EQ(endpoint->TimeOutMs(), 500u);
    EXPECT_TRUE(DeviceBound());
}

TEST_F(DeviceOpenTest, WithoutDataEndpointsTheDataPairIsTheCommandPair) {
    ScriptedDevice device({&second});
    EXPECT_TRUE(Take(BindEndpoints(device, 0)));
    EXPECT_EQ(dataOut, &second.commandOut);
    EXPECT_EQ(dataIn, &second.commandIn);
}

TEST_F(DeviceOpenTest, BindFailsWhenTheDeviceDoesNotOpen) {
    ScriptedDevice device({&first});
    // The device list has one instrument, at index 0, so index 1 cannot be opened.
    EXPECT_FALSE(Take(BindEndpoints(device, 1)));
    EXPECT_FALSE(DeviceBound());
}

TEST_F(DeviceOpenTest, OpenByLabelComparesNameAndSerialText) {
    ScriptedDevice device({&first, &second});
    // The match is the second instrument, so the search has to go on past the first one.
    EXPECT_TRUE(Take(OpenDeviceByLabel(device, "KPX-810 [BADCFEHGJILKNMPO]")));
    EXPECT_EQ(commandOut, &second.commandOut);
    EXPECT_TRUE(device.IsOpen());
    // The device is still open on the other instrument; a new search moves it over without a close
    // by the caller.
    EXPECT_TRUE(Take(OpenDeviceByLabel(device, "KPX-630 [A1B2C3D4]")));
    EXPECT_EQ(commandOut, &first.commandOut);
}

TEST_F(DeviceOpenTest, OpenByLabelClosesTheDeviceWhenNoneMatches) {
    ScriptedDevice device({&first, &second});
    // The comparison is case-sensitive. Both instruments were tried without a match, and the
    // device must not stay open on the last one.
    EXPECT_FALSE(Take(OpenDeviceByLabel(device, "KPX-630 [a1b2c3d4]")));
    EXPECT_FALSE(device.IsOpen());
    first.gone = second.gone = true;
    EXPECT_FALSE(Take(OpenDeviceByLabel(device, "KPX-630 [A1B2C3D4]")));
}

TEST_F(DeviceOpenTest, OlderModelOpensIntoIspModeOnTheCommandPair) {
    EXPECT_TRUE(OpenSelectedDevice({.serial = "A1B2C3D4", .model = "KPX-630"}));
    WizardSession& session = Session();
    ASSERT_TRUE(session.channel.device);
    ASSERT_TRUE(session.channel.deviceLock);
    EXPECT_TRUE(session.channel.deviceLock->Held());
    EXPECT_EQ(session.modelName, "KPX-630");
    EXPECT_EQ(session.DeviceLabel(), "KPX-630 [A1B2C3D4]");
    EXPECT_EQ(session.channel.commandOut, &first.commandOut);
    EXPECT_EQ(session.channel.dataIn, &first.dataIn);
    // Probed on the data pair, switched on the command pair.
    EXPECT_EQ(first.dataOut.sent.size(), 1u);
    // Bit 0 of the register is the one checked, and the next line shows that this was the only
    // register written.
    EXPECT_EQ(first.registers[reg::ISP_CTRL] & 1, 1u);
    EXPECT_THAT(first.writes, ElementsAre(reg::ISP_CTRL));
    // The lock marks it as held.
    EXPECT_FALSE(CAutoLock("A1B2C3D4").Held());
}

TEST_F(DeviceOpenTest, Series8ModelOpensWithoutIspMode) {
    // The serial is given as labels show it, in swapped form, not as the instrument reports it.
    EXPECT_TRUE(OpenSelectedDevice({.serial = "BADCFEHGJILKNMPO", .model = "KPX-810"}));
    EXPECT_TRUE(second.writes.empty());
    EXPECT_THAT(second.reads, ElementsAre(reg::FW_VERSION));
    EXPECT_EQ(Session().modelName, "KPX-810");
}

TEST_F(DeviceOpenTest, Series8ModelWhoseFirmwareReadsZeroDoesNotOpen) {
    // For this model the firmware register is the one thing read on opening, so a zero there is
    // enough to refuse it.
    second.registers[reg::FW_VERSION] = 0;
    EXPECT_FALSE(OpenSelectedDevice({.serial = "BADCFEHGJILKNMPO", .model = "KPX-810"}));
}

TEST_F(DeviceOpenTest, DeviceHeldElsewhereIsNotOpened) {
    LockHolderProcess holder("A1B2C3D4");
    ASSERT_TRUE(holder.Holding());
    EXPECT_FALSE(OpenSelectedDevice({.serial = "A1B2C3D4", .model = "KPX-630"}));
    EXPECT_FALSE(Session().channel.deviceLock);
    // The lock comes before any traffic: a device in use elsewhere receives no command.
    EXPECT_TRUE(first.commandOut.sent.empty());
}

// Reopening checks that the lock still marks the device: one lost with its
// folder is taken again, unless another program holds the device by now.
TEST_F(DeviceOpenTest, ReopeningTakesALostLockAgainUnlessTheDeviceIsHeldElsewhere) {
    // Created first but not yet holding anything, so the first opening below succeeds.
    LockContender other("A1B2C3D4");
    ASSERT_TRUE(OpenSelectedDevice({.serial = "A1B2C3D4", .model = "KPX-630"}));
    std::filesystem::remove_all(LockFolderPath());
    EXPECT_TRUE(OpenSelectedDevice({.serial = "A1B2C3D4", .model = "KPX-630"}));
    ASSERT_TRUE(Session().channel.deviceLock);
    EXPECT_TRUE(Session().channel.deviceLock->StillMarks());
    // The lock was taken anew in a fresh folder, so the other program is shut out again.
    EXPECT_FALSE(other.TryOnce());

    std::filesystem::remove_all(LockFolderPath());
    // With the folder gone, the session's old lock no longer stops anyone, and the other program
    // gets the device.
    ASSERT_TRUE(other.TakeAndKeep());
    const size_t sent = first.commandOut.sent.size();
    EXPECT_FALSE(OpenSelectedDevice({.serial = "A1B2C3D4", .model = "KPX-630"}));
    // The outdated lock is dropped too, so the session does not appear to hold a device that
    // belongs to someone else.
    EXPECT_FALSE(Session().channel.deviceLock);
    EXPECT_EQ(first.commandOut.sent.size(), sent) << "nothing sent to a device held elsewhere";
}

TEST_F(DeviceOpenTest, FailureAfterLockingKeepsTheLock) {
    // No instrument has this serial, so opening fails after the lock was taken. The session keeps
    // it, and other programs stay locked out until the session is reset.
    EXPECT_FALSE(OpenSelectedDevice({.serial = "FFFFFFFF", .model = "KPX-630"}));
    ASSERT_TRUE(Session().channel.deviceLock);
    EXPECT_FALSE(CAutoLock("FFFFFFFF").Held());
    // An instrument without a serial is not locked at all.
    ResetSession();
    // The reset above dropped the lock of the failed attempt, so a lock found after this call
    // could only come from the empty serial.
    EXPECT_FALSE(OpenSelectedDevice({.serial = "", .model = "KPX-630"}));
    EXPECT_FALSE(Session().channel.deviceLock);
}
