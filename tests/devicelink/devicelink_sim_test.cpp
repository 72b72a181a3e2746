// The device link against the simulated instrument, in virtual time: the
// whole path from the register operations down to the simulated backend.

#include <gmock/gmock.h>

#include "base/format.h"
#include "devicelink/instrument.h"
#include "base/wire_protocol.h"
#include "devicelink/auto_lock.h"
#include "devicelink/device_discovery.h"
#include "devicelink/device_label.h"
#include "devicelink/endpoint_binding.h"
#include "devicelink/isp_mode.h"
#include "devicelink/register_access.h"
#include "devicelink/transaction_number.h"
#include "devicelink/usbdriver/simulated_usb_bus.h"
#include "devicelink_fixture.h"
#include "lock_holder.h"
#include "session/session_device.h"

using namespace kpx;

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Runs each test on a private simulated bus that stands in as the process-wide one, so code that
// asks for the process bus reaches the instruments added here. The base class has already
// installed the virtual clock and reset counter, bound device and session. A test adds instruments
// first, then either calls Bind and works on raw endpoint pairs, or goes through the session with
// OpenSelectedDevice.
class SimLinkTest : public DeviceLinkTest {
protected:
    SimLinkTest() { SetProcessUsbBus(&bus); }
    ~SimLinkTest() override {
        // The session goes first, while the bus behind its device still exists. The process
        // pointer is cleared next, because the bus member dies right after this body and would
        // leave it dangling.
        ResetSession();
        SetProcessUsbBus(nullptr);
    }

    // Instruments take their index from the order of these calls: Bind opens index 0, the first
    // one added. The returned reference is the test's handle for setting faults and reading
    // registers behind the link's back.
    SimInstrument& Add(const std::string& model, const std::string& serial, bool dataEndpoints = true) {
        SimInstrumentConfig config = DefaultInstrumentConfig(model, serial);
        config.timing = SimTiming::ZeroLatency();
        config.dataEndpoints = dataEndpoints;
        return bus.AddInstrument(config);
    }

    // Opens the first instrument and binds its endpoints into the fields below.
    bool Bind() {
        // The device stays in a member because the endpoint fields are plain pointers tied to it;
        // a local device would leave them dangling. A second call replaces the device, so pointers
        // copied before it must not be used again.
        device = bus.CreateDevice(usb::kKpxInterfaceGuid);
        return device && Take(BindEndpoints(*device, 0));
    }
    // Zero latency, but a reboot that takes as long as a real one.
    static void RealRebootTime(SimInstrument& instrument) {
        // Replaces the whole timing, so every other latency is zero again. With a 1.5 s restart
        // the instrument is back before the first search at 2000 ms.
        SimTiming timing = SimTiming::ZeroLatency();
        timing.rebootUs = 1'500'000;
        instrument.SetTiming(timing);
    }
    // The pair takes the IN endpoint first, then the OUT endpoint.
    EndpointPair Command() const { return {commandIn, commandOut}; }
    EndpointPair Data() const { return {dataIn, dataOut}; }

    // Keeps the level 2 lines only. The level 1 traces of successful register reads and writes
    // would otherwise get into the whole-sequence checks.
    std::vector<std::string> ErrorLines() const {
        std::vector<std::string> lines;
        for (const CapturedLogLine& line : log.Lines())
            if (line.level == 2) lines.push_back(line.text);
        return lines;
    }

    // Declared before the device, so that it is destroyed after it.
    SimulatedUsbBus bus;
    std::unique_ptr<UsbDevice> device;
};

// ---- transport, registers and FIFOs ----

TEST_F(SimLinkTest, StaleReplyWithAnOlderTnsIsSkippedUntilTheRightOneArrives) {
    // A register read goes on reading when a reply carries an older number, unlike a FIFO read,
    // which fails at once. The empty reply queue at the end shows that both the stale and the
    // right reply were taken, so nothing is left over to disturb the next exchange.
    SimInstrument& kpx = Add("KPX-630", "A1B2C3D4");
    ASSERT_TRUE(Bind());
    SimFaults faults;
    faults.staleReplies = {0, 1, -1};
    kpx.SetFaults(faults);
    uint32_t value = 0;
    EXPECT_TRUE(ReadWordRegister(Command(), reg::FW_VERSION, value));
    EXPECT_EQ(value, kpx.PeekRegister(reg::FW_VERSION));
    EXPECT_TRUE(ErrorLines().empty());
    EXPECT_EQ(kpx.PendingReplies(0x81), 0u);
}

// Twelve bytes are three words, one less than the four-word reply header. Such a reply is dropped
// while receiving, so the caller sees a time-out; a 16-byte reply gets through and is refused by
// the register read with a line of its own.
TEST_F(SimLinkTest, TwelveByteReplyIsDroppedWithoutALineOfItsOwn) {
    SimInstrument& kpx = Add("KPX-630", "A1B2C3D4");
    ASSERT_TRUE(Bind());
    SimFaults faults;
    faults.shortReplies = {0, 1, -1};
    faults.shortReplyBytes = 12;
    kpx.SetFaults(faults);
    uint32_t value = 0;
    EXPECT_FALSE(ReadWordRegister(Command(), reg::FW_VERSION, value));
    // The only reply was dropped; the reads that follow time out.
    for (const std::string& line : ErrorLines()) {
        EXPECT_THAT(line, ::testing::AnyOf(HasSubstr("Cypress: ReceiveReply"), HasSubstr("Reply timeout"),
                                           HasSubstr("Error reading response after writing register 0x0")));
    }
    EXPECT_EQ(ErrorLines().back(), "Error reading response after writing register 0x0");
    // The next exchange works and carries the next number.
    const uint32_t next = CurrentTransactionNumber();
    EXPECT_TRUE(ReadWordRegister(Command(), reg::FW_VERSION, value));
    EXPECT_EQ(CurrentTransactionNumber(), next + 1);
}

TEST_F(SimLinkTest, RequestFailingBeyondTheWindowGivesRequestTimeout) {
    SimInstrument& kpx = Add("KPX-630", "A1B2C3D4");
    ASSERT_TRUE(Bind());
    const uint32_t start = clock.TickMs();
    // Three seconds of failures outlast the whole request: tries start at 0, 500, 1000, 1500 and
    // 2000 ms, and the last one ends at 2500 ms. A shorter fault would let a later try succeed.
    kpx.FailTransfersFor(3'000'000);
    SetTransactionNumberForTest(12);
    EXPECT_FALSE(WriteRegister(Command(), reg::ISP_ADDR, 0));
    // Each failed try takes the 500 ms endpoint time-out; the try at 2000 ms
    // is still made, its failure at 2500 ms ends the request.
    EXPECT_THAT(ErrorLines(), ::testing::Contains(Format("Request timeout, start tick:%u, now:%u, ep tmo:500, tns:12",
                                                         start, start + 2500)));
    // Register numbers are logged in hex, so this 12 is register 0x12 and has nothing to do with
    // the decimal tns 12 above. The number counts as used although the request never got through,
    // hence 13.
    EXPECT_EQ(ErrorLines().back(), "Error writing register 12 value 0");
    EXPECT_EQ(CurrentTransactionNumber(), 13u);
}

// Sixteen bytes hold words 0 to 3, while the register value is word 4. The reply is long enough to
// be accepted as one, so the length check of the register read refuses it, with a single line and
// no time-out.
TEST_F(SimLinkTest, FourWordRegisterReplyIsTooShort) {
    SimInstrument& kpx = Add("KPX-630", "A1B2C3D4");
    ASSERT_TRUE(Bind());
    SimFaults faults;
    faults.shortReplies = {0, 1, -1};
    faults.shortReplyBytes = 16;
    kpx.SetFaults(faults);
    uint32_t value = 0;
    EXPECT_FALSE(ReadWordRegister(Command(), reg::ISP_CTRL, value));
    EXPECT_THAT(ErrorLines(), ElementsAre("Reply for register 0x10 read request is too short, 4 of 5"));
}

TEST_F(SimLinkTest, FifoLimitsAndStaleFifoReply) {
    SimInstrument& kpx = Add("KPX-630", "A1B2C3D4");
    ASSERT_TRUE(Bind());
    // A refused write still takes its number.
    const uint32_t before = CurrentTransactionNumber();
    // One word above the limit of 16368 bytes: with the 16-byte header it would make 16388 bytes,
    // more than the 16384 of the largest request.
    std::vector<uint8_t> big(16372);
    EXPECT_FALSE(WriteFifoRegister(Data(), big));
    EXPECT_EQ(CurrentTransactionNumber(), before + 1);

    // 4080 bytes: sent, then refused.
    const uint64_t requests = kpx.RequestCount();
    // The size check of a FIFO read comes after the send, so the instrument receives the request
    // and answers it although the caller gets a failure. 4080 is the FF0 in the message.
    std::vector<uint8_t> buffer(4080);
    uint32_t received = 0;
    EXPECT_FALSE(ReadFifoData(Data(), buffer, received));
    EXPECT_EQ(kpx.RequestCount(), requests + 1);
    EXPECT_EQ(ErrorLines().back(), "Too much data to read FF0");

    // A stale reply fails on the tns and leaves the counter. First take the
    // answer to the refused read off the endpoint.
    std::vector<uint8_t> drain(4096);
    // The buffer has room for a 16-byte header and 4080 data bytes, 4096 in all. Left in place,
    // this answer would be taken by the next read instead of the stale reply the test wants.
    ASSERT_TRUE(dataIn->Transfer(drain).Ok());
    SimFaults faults;
    faults.staleReplies = {0, 1, -1};
    kpx.SetFaults(faults);
    log.Clear();
    // A FIFO read moves the counter only when a reply with the matching number arrives. The
    // mismatch therefore leaves it as it was, and the message shows the number before it as the
    // one received.
    const uint32_t tns = CurrentTransactionNumber();
    buffer.resize(64);
    EXPECT_FALSE(ReadFifoData(Data(), buffer, received));
    EXPECT_EQ(CurrentTransactionNumber(), tns);
    EXPECT_THAT(ErrorLines(), ElementsAre(Format("ReadFifoData reg 0x2A TNS mismatch %d expected %d",
                                                 static_cast<int>(tns - 1), static_cast<int>(tns))));
}

// The word count in a reply must not be believed beyond the bytes that came with it, or the copy
// would run past the received data. The read fails as a whole: nothing is reported as received,
// not even the words that did arrive.
TEST_F(SimLinkTest, FifoReplyAnnouncingMoreThanItCarriesIsRefused) {
    SimInstrument& kpx = Add("KPX-630", "A1B2C3D4");
    ASSERT_TRUE(Bind());
    uint32_t count = 0;
    uint32_t ready = 0;
    ASSERT_TRUE(ReadWordRegister(Data(), reg::INFO_COUNT, count));
    ASSERT_TRUE(ReadWordRegister(Data(), reg::INFO_READY, ready));
    SimFaults faults;
    faults.fifoOverAnnounce = {0, 1, -1};
    faults.overAnnounceWords = 4;
    kpx.SetFaults(faults);
    std::vector<uint8_t> buffer(64);
    uint32_t received = 0;
    EXPECT_FALSE(ReadFifoData(Data(), buffer, received));
    EXPECT_EQ(received, 0u);
    ASSERT_EQ(ErrorLines().size(), 1u);
    EXPECT_THAT(ErrorLines()[0], HasSubstr("ReadFifoData reply announces"));
}

TEST_F(SimLinkTest, ProbeFailsQuietlyWhenRegisterZeroReadsZero) {
    SimInstrument& kpx = Add("KPX-630", "A1B2C3D4");
    SimFaults faults;
    // The fault acts after a restart, so it has to be set before the power cycle. Five seconds
    // later is still far inside the 60 s in which register 0 reads zero.
    faults.register0ZeroAfterRebootUs = 60'000'000;
    kpx.SetFaults(faults);
    kpx.PowerCycle();
    clock.AdvanceMs(5000);
    ASSERT_TRUE(Bind());
    ASSERT_EQ(kpx.PeekRegister(reg::FW_VERSION), 0u);
    log.Clear();
    // The read itself succeeds, which is why only its level 1 trace appears. A zero firmware
    // version is an answer meaning not ready, not an error to log.
    EXPECT_FALSE(ProbeDevice(Data()));
    EXPECT_THAT(LevelTexts(log), ElementsAre("1 Read from register 0 value 00"));
}

// ---- discovery and opening ----

TEST_F(SimLinkTest, EnumerationListsNamesAndMarksAnInstrumentHeldByAnotherProcess) {
    Add("KPX-630", "A1B2C3D4");
    Add("KPX-655", "B1B2C3D4");
    // The constructor returns only after the child has reported on the lock, so the enumeration
    // cannot run ahead of it. The child inherits the test's lock folder and keeps the lock until
    // the holder goes out of scope.
    LockHolderProcess holder("B1B2C3D4");
    ASSERT_TRUE(holder.Holding());
    std::vector<std::string> labels;
    for (const DeviceEntry& entry : EnumerateDevices(usb::kKpxInterfaceGuid))
        labels.push_back(MakeDeviceLabel(entry.name, entry.id));
    // The held instrument is still listed with its id; only its name is replaced.
    EXPECT_THAT(labels, ElementsAre("KPX-630 [A1B2C3D4]", "< in use > [B1B2C3D4]"));
}

// A label is the name, a blank and the id in brackets. The blank stays when the name is empty, so
// code that takes labels apart must accept one at the very start.
TEST_F(SimLinkTest, EmptyNameGivesALabelStartingWithTheBlank) {
    Add("", "A1B2C3D4");
    const auto entries = EnumerateDevices(usb::kKpxInterfaceGuid);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(MakeDeviceLabel(entries[0].name, entries[0].id), " [A1B2C3D4]");
}

TEST_F(SimLinkTest, SerialTextOfTheOpenDeviceIsPairSwappedWhenLong) {
    Add("KPX-630", "ABCDEFGHIJKLMNOP");
    Add("KPX-655", "A1B2C3D4");
    device = bus.CreateDevice(usb::kKpxInterfaceGuid);
    ASSERT_TRUE(device);
    ASSERT_TRUE(device->Open(0));
    // The sixteen characters change places two by two, AB to BA and CD to DC, while the
    // eight-character serial below stays as it is. Labels carry the swapped text, so opening by
    // label has to compare in that form and not with the raw serial.
    EXPECT_EQ(SerialText(device->SerialNumber()), "BADCFEHGJILKNMPO");
    ASSERT_TRUE(device->Open(1));
    EXPECT_EQ(SerialText(device->SerialNumber()), "A1B2C3D4");
    // The device is open on index 1 here, so finding the first instrument also shows that the
    // label and not the current index decides.
    EXPECT_TRUE(Take(OpenDeviceByLabel(*device, "KPX-630 [BADCFEHGJILKNMPO]")));
    EXPECT_EQ(device->FriendlyName(), "KPX-630");
}

TEST_F(SimLinkTest, InstrumentWithoutDataEndpointsBindsTheDataPairToTheCommandPair) {
    Add("KPX-630", "A1B2C3D4", false);
    ASSERT_TRUE(Bind());
    EXPECT_EQ(commandOut->Address(), 0x01);
    EXPECT_EQ(commandIn->Address(), 0x81);
    // The data fields are the same pointers as the command fields, not null, so callers can use
    // the data pair on each instrument without asking whether it has one.
    EXPECT_EQ(dataOut, commandOut);
    EXPECT_EQ(dataIn, commandIn);
    EXPECT_EQ(commandIn->TimeOutMs(), 500u);
}

TEST_F(SimLinkTest, Series8OpensWithoutIspModeAndAnOlderModelEntersIt) {
    SimInstrument& kpx8 = Add("KPX-810", "C1C2C3C4");
    SimInstrument& kpx6 = Add("KPX-630", "A1B2C3D4");
    // Series 8 stays in normal mode and uses its own data endpoint, 0x03 instead of the command
    // endpoint 0x01.
    EXPECT_TRUE(OpenSelectedDevice({.serial = "C1C2C3C4", .model = "KPX-810"}));
    EXPECT_FALSE(kpx8.InIspMode());
    EXPECT_EQ(Session().modelName, "KPX-810");
    EXPECT_EQ(Session().channel.dataOut->Address(), 0x03);

    ResetSession();
    EXPECT_TRUE(OpenSelectedDevice({.serial = "A1B2C3D4", .model = "KPX-630"}));
    EXPECT_TRUE(kpx6.InIspMode());
    EXPECT_EQ(Session().DeviceLabel(), "KPX-630 [A1B2C3D4]");
    // The open session holds the device's lock, so a second lock on the same id fails even within
    // this process.
    EXPECT_FALSE(CAutoLock("A1B2C3D4").Held());
}

// ---- ISP mode ----

TEST_F(SimLinkTest, EnterWhenAlreadyOnCostsOneRequest) {
    SimInstrument& kpx = Add("KPX-630", "A1B2C3D4");
    ASSERT_TRUE(Bind());
    // This first call does the switching and waiting. The second, measured below, reads the
    // control register once, finds the bit set and returns without a write or a wait.
    ASSERT_TRUE(EnterIspMode(Command()));
    ASSERT_TRUE(kpx.InIspMode());
    const uint64_t requests = kpx.RequestCount();
    const uint64_t start = clock.ElapsedUs();
    log.Clear();
    EXPECT_TRUE(EnterIspMode(Command()));
    EXPECT_EQ(kpx.RequestCount(), requests + 1);
    EXPECT_EQ(clock.ElapsedUs(), start);
    EXPECT_THAT(log.Texts(), ElementsAre(Format("Read from register 10 value %02X", kpx.PeekRegister(reg::ISP_CTRL))));
}

TEST_F(SimLinkTest, LeaveFromNormalModeCostsOneRequestAndKeepsTheDeviceOpen) {
    SimInstrument& kpx = Add("KPX-630", "A1B2C3D4");
    ASSERT_TRUE(Bind());
    const uint64_t requests = kpx.RequestCount();
    const IspLeave leave = LeaveIspMode(Command(), *device, Instrument{.serial = "A1B2C3D4", .model = "KPX-630"});
    EXPECT_TRUE(leave.left);
    // Nothing restarted: the endpoints held are still the ones to use.
    EXPECT_FALSE(leave.binding);
    // The one request is the read of the control register, which shows that there is nothing to
    // leave.
    EXPECT_EQ(kpx.RequestCount(), requests + 1);
    EXPECT_TRUE(device->IsOpen());
    uint32_t value = 0;
    EXPECT_TRUE(ReadWordRegister(Command(), reg::FW_VERSION, value));
}

TEST_F(SimLinkTest, LeaveRebootsAndFindsTheInstrumentAgain) {
    SimInstrument& kpx = Add("KPX-630", "A1B2C3D4");
    ASSERT_TRUE(Bind());
    ASSERT_TRUE(EnterIspMode(Command()));
    RealRebootTime(kpx);
    const uint32_t boots = kpx.RebootCount();
    const uint64_t start = clock.ElapsedUs();
    const IspLeave leave = LeaveIspMode(Command(), *device, Instrument{.serial = "A1B2C3D4", .model = "KPX-630"});
    EXPECT_TRUE(leave.left);
    EXPECT_FALSE(kpx.InIspMode());
    EXPECT_EQ(kpx.RebootCount(), boots + 1);
    EXPECT_TRUE(device->IsOpen());
    // Back within its reboot time, so found on the first attempt after 2000 ms.
    EXPECT_LT(clock.ElapsedUs() - start, 2'750'000u);
    EXPECT_TRUE(log.Contains("Waiting for ISP mode change to normal"));
    // The old endpoints belong to no open device any more; the fresh binding
    // reaches the restarted instrument.
    uint32_t value = 0;
    log.Clear();
    // Leaving closed the device and opened it again, so pointers taken before the call are dead. A
    // caller has to go on with the binding in the result whenever there is one.
    EXPECT_FALSE(ReadWordRegister(Command(), reg::FW_VERSION, value));
    ASSERT_TRUE(leave.binding);
    EXPECT_TRUE(ReadWordRegister(leave.binding->CommandPair(), reg::FW_VERSION, value));
    EXPECT_TRUE(ReadWordRegister(leave.binding->DataPair(), reg::FW_VERSION, value));
}

TEST_F(SimLinkTest, InstrumentThatNeverComesBackFailsAfterTheWaitAndTenAttempts) {
    SimInstrument& kpx = Add("KPX-630", "A1B2C3D4");
    ASSERT_TRUE(Bind());
    ASSERT_TRUE(EnterIspMode(Command()));
    SimFaults faults;
    faults.notBackAfterReboot = true;
    kpx.SetFaults(faults);
    log.Clear();
    const uint64_t start = clock.ElapsedUs();
    EXPECT_FALSE(LeaveIspMode(Command(), *device, Instrument{.serial = "A1B2C3D4", .model = "KPX-630"}).left);
    const uint64_t elapsedMs = (clock.ElapsedUs() - start) / 1000;
    // Ten failed attempts, each followed by 750 ms, after the first 2000 ms make 9500 ms; the 100
    // ms above that leave room for the attempts themselves. The failed attempts log no error of
    // their own.
    EXPECT_GE(elapsedMs, 2000u + 10 * 750u);
    EXPECT_LT(elapsedMs, 2000u + 10 * 750u + 100u);
    EXPECT_THAT(ErrorLines(), ElementsAre("Waiting for ISP mode change to normal"));
}

TEST_F(SimLinkTest, InstrumentWhoseRegisterZeroReadsZeroIsNotBackYet) {
    SimInstrument& kpx = Add("KPX-630", "A1B2C3D4");
    ASSERT_TRUE(Bind());
    ASSERT_TRUE(EnterIspMode(Command()));
    SimFaults faults;
    faults.register0ZeroAfterRebootUs = 3'000'000;
    kpx.SetFaults(faults);
    RealRebootTime(kpx);
    const uint64_t start = clock.ElapsedUs();
    EXPECT_TRUE(LeaveIspMode(Command(), *device, Instrument{.serial = "A1B2C3D4", .model = "KPX-630"}).left);
    // Back on the bus after about 1.5 s but reading 0 until about 4.5 s: the
    // attempts at 2000, 2750, 3500 and 4250 ms do not count.
    const uint64_t elapsedMs = (clock.ElapsedUs() - start) / 1000;
    // The first attempt after 4.5 s is the fifth, at 5000 ms. The bounds of 5000 and 5750 ms admit
    // just that one.
    EXPECT_GE(elapsedMs, 2000u + 4 * 750u);
    EXPECT_LT(elapsedMs, 2000u + 5 * 750u);
}
