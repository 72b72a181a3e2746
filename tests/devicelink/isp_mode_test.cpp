/*
 * Checks the switch into and out of ISP mode against a scripted instrument that records register
 * reads, writes and restarts. Entering reads the control register, sets bit 0 if needed, waits and
 * polls. Leaving clears the bit, writes the exit register, closes the device and searches for it
 * until it answers again. Time is virtual, so waits and attempts are checked to the exact
 * millisecond.
 */
#include "devicelink/isp_mode.h"

#include <gmock/gmock.h>

#include "base/wire_protocol.h"
#include "devicelink/device_label.h"
#include "devicelink/instrument.h"
#include "devicelink_fixture.h"
#include "scripted_usb.h"

using namespace kpx;

using ::testing::ElementsAre;

// The device and the command pair point into the instrument, so the instrument has to be declared
// first. The device is opened before each test because leaving ISP mode closes and reopens it.
class IspModeTest : public DeviceLinkTest {
protected:
    IspModeTest() { device.Open(0); }

    ScriptedInstrument instrument{"KPX-630", u"A1B2C3D4"};
    ScriptedDevice device{{&instrument}};
    EndpointPair command{&instrument.commandIn, &instrument.commandOut};
    const Instrument kpx630{.serial = "A1B2C3D4", .model = "KPX-630"};
};

TEST_F(IspModeTest, EnterWhenAlreadyOnCostsOneReadAndNoWrite) {
    // Bit 7 is set as well, so a comparison with 1 instead of a test of bit 0 would fail here.
    instrument.registers[reg::ISP_CTRL] = 0x81;
    EXPECT_TRUE(EnterIspMode(command));
    EXPECT_THAT(instrument.reads, ElementsAre(reg::ISP_CTRL));
    EXPECT_TRUE(instrument.writes.empty());
    EXPECT_EQ(ElapsedMs(), 0u);
}

TEST_F(IspModeTest, EnterSetsBitZeroKeepingTheOthersAndWaitsBeforePolling) {
    // The other bits must survive: 0x40 becomes 0x41. The first poll comes only after 1000 ms and
    // already sees the bit, which gives two reads in all.
    instrument.registers[reg::ISP_CTRL] = 0x40;
    EXPECT_TRUE(EnterIspMode(command));
    EXPECT_EQ(instrument.registers[reg::ISP_CTRL], 0x41u);
    EXPECT_EQ(ElapsedMs(), 1000u);
    EXPECT_THAT(instrument.reads, ElementsAre(reg::ISP_CTRL, reg::ISP_CTRL));
    EXPECT_TRUE(log.Contains("Waiting for ISP mode change to active"));
    EXPECT_EQ(log.Lines()[1].level, 1);
}

TEST_F(IspModeTest, EnterGivesUpAfterTenPollsWithoutAMessageOfItsOwn) {
    // The bit never reads back set.
    instrument.readHook = [](uint32_t address, uint32_t stored) {
        return address == reg::ISP_CTRL ? stored & ~1u : stored;
    };
    EXPECT_FALSE(EnterIspMode(command));
    // One read before the switch and ten polls. Each failed poll, the last included, is followed
    // by 200 ms, which gives 3000 ms in total.
    EXPECT_EQ(instrument.reads.size(), 11u);
    EXPECT_EQ(ElapsedMs(), 1000u + 10 * 200u);
    for (const CapturedLogLine& line : log.Lines()) EXPECT_EQ(line.level, 1) << line.text;
}

TEST_F(IspModeTest, LeaveFromNormalModeCostsOneReadAndKeepsTheDeviceOpen) {
    const int closes = device.closes;
    EXPECT_TRUE(LeaveIspMode(command, device, kpx630).left);
    EXPECT_THAT(instrument.reads, ElementsAre(reg::ISP_CTRL));
    EXPECT_TRUE(instrument.writes.empty());
    EXPECT_EQ(device.closes, closes);
    EXPECT_TRUE(device.IsOpen());
}

TEST_F(IspModeTest, LeaveSwitchesOffWritesExitClosesAndFindsTheDeviceAgain) {
    instrument.registers[reg::ISP_CTRL] = 0x41;
    EXPECT_TRUE(LeaveIspMode(command, device, kpx630).left);
    // The mode bit is cleared first, 0x41 to 0x40, and the exit register written after it.
    EXPECT_THAT(instrument.writes, ElementsAre(reg::ISP_CTRL, reg::ISP_EXIT));
    EXPECT_EQ(instrument.registers[reg::ISP_CTRL], 0x40u);
    EXPECT_EQ(instrument.reboots, 1);
    // Back after its 1500 ms restart, found on the first attempt after 2000 ms.
    EXPECT_EQ(ElapsedMs(), 2000u);
    EXPECT_TRUE(device.IsOpen());
    // Proven back on the data pair, then read on the command pair.
    EXPECT_EQ(instrument.dataOut.sent.size(), 1u);
    EXPECT_THAT(instrument.reads, ElementsAre(reg::ISP_CTRL, reg::FW_VERSION, reg::ISP_CTRL));
    EXPECT_TRUE(log.Contains("Waiting for ISP mode change to normal"));
    // The waiting line is logged at level 2 here, while the one for entering is at level 1.
    for (const CapturedLogLine& line : log.Lines()) {
        if (line.text == "Waiting for ISP mode change to normal") {
            EXPECT_EQ(line.level, 2);
        }
    }
}

TEST_F(IspModeTest, InstrumentThatNeverComesBackFailsAfterTenAttempts) {
    instrument.registers[reg::ISP_CTRL] = 1;
    // A restart of 1000 s lies far beyond the 9500 ms that the search lasts.
    instrument.rebootMs = 1'000'000;
    EXPECT_FALSE(LeaveIspMode(command, device, kpx630).left);
    EXPECT_EQ(ElapsedMs(), 2000u + 10 * 750u);
    std::vector<std::string> errors;
    for (const CapturedLogLine& line : log.Lines())
        if (line.level == 2) errors.push_back(line.text);
    EXPECT_THAT(errors, ElementsAre("Waiting for ISP mode change to normal"));
}

TEST_F(IspModeTest, InstrumentWhoseRegisterZeroReadsZeroIsNotBackYet) {
    instrument.registers[reg::ISP_CTRL] = 1;
    // Register 0 reads 0 until 4 s after the switch: attempts at 2000, 2750,
    // 3500 fail, the one at 4250 ms succeeds.
    const uint64_t backAtUs = clock.NowUs() + 4'000'000;
    // Only register 0 is held at zero; the control register still reads its stored value, so the
    // delay comes from the probe alone.
    instrument.readHook = [&](uint32_t address, uint32_t stored) {
        return address == reg::FW_VERSION && clock.NowUs() < backAtUs ? 0 : stored;
    };
    EXPECT_TRUE(LeaveIspMode(command, device, kpx630).left);
    EXPECT_EQ(ElapsedMs(), 2000u + 3 * 750u);
}

TEST_F(IspModeTest, FailedControlReadAfterTheReturnEndsAtOnce) {
    instrument.registers[reg::ISP_CTRL] = 1;
    instrument.mangle = [&](std::vector<uint8_t>& reply) {
        // Drop the reply of every ISP_CTRL read once the instrument restarted.
        return !(instrument.reboots > 0 && reply.size() == 20 && WordAt(reply, 2) == reg::ISP_CTRL);
    };
    EXPECT_FALSE(LeaveIspMode(command, device, kpx630).left);
    EXPECT_EQ(log.Lines().back().text, "Leaving ISP: Error ReadWordRegister");
    EXPECT_EQ(log.Lines().back().level, 2);
    // One attempt: the 2000 ms wait and the failed read's 2000 ms window.
    EXPECT_LT(ElapsedMs(), 2000u + 750u + 2500u);
}
