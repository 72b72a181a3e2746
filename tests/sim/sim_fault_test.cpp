// Every fault the instrument can be told to show, each seen happening.

#include <cerrno>

#include "sim_test_support.h"

using namespace kpx;

namespace {

class SimFaultTest : public SimFixture {
protected:
    // Puts the faults into the configuration, so they are armed before the first request. Tests
    // that change faults later use SetFaults on the returned instrument.
    SimInstrument& AddWith(const SimFaults& faults, SimTiming timing = SimTiming::ZeroLatency()) {
        SimInstrumentConfig config = DefaultInstrumentConfig("KPX-630", "A1B2C3D4");
        config.timing = timing;
        config.faults = faults;
        return Add(config);
    }
    // The trigger holds, in order, how many matching requests to let pass, how many to hit, and
    // the address to wait for, where -1 matches any address. Once() therefore hits the very next
    // request.
    static SimFaultTrigger Once(int64_t address = -1, uint32_t after = 0) { return {after, 1, address}; }

    void StartUf(uint32_t size) {
        EnterIsp();
        Write(reg::ISP_SIZE, size);
        Write(reg::ISP_ADDR, 0);
        // Written last: this write starts the operation, which uses the size and address set
        // before it.
        Write(reg::ISP_STS, isp::kDestUf);
    }
};

// The failing span starts at time 0, with the first request. The reply times out at 250 ms, the
// next send 1000 ms later at 1250 ms, and the extra 1750 ms reach 3000 ms, exactly the end of the
// span, so the last read works.
TEST_F(SimFaultTest, TransfersFailForASpanOfTimeThenWorkAgain) {
    SimFaults faults;
    faults.failAfterRequests = 1;
    faults.failForUs = 3'000'000;
    AddWith(faults);
    // The first request goes in; from the transfer after it everything fails,
    // its reply included, each failure taking the endpoint's time-out.
    ASSERT_TRUE(Send(Words({wire::kTagRegisterRead, 9, 0, 0})));
    errno = 0;
    EXPECT_TRUE(Receive().empty());
    EXPECT_EQ(errno, ETIMEDOUT);
    EXPECT_EQ(clock.ElapsedUs(), 250'000u);
    EXPECT_FALSE(Send(Words({wire::kTagRegisterRead, 10, 0, 0})));
    EXPECT_EQ(clock.ElapsedUs(), 1'250'000u);  // the OUT endpoint's 1000 ms
    clock.AdvanceMs(1750);
    EXPECT_EQ(Read(0), 0x020200u);
}

TEST_F(SimFaultTest, FailTransfersForStartsNow) {
    SimInstrument& kpx = AddZeroLatency("KPX-630");
    // The span is 500 ms, but the one failing send takes its full 1000 ms time-out. The span is
    // over when it returns, so the read that follows succeeds.
    kpx.FailTransfersFor(500'000);
    EXPECT_FALSE(Send(Words({wire::kTagRegisterRead, 1, 0, 0})));
    EXPECT_EQ(clock.ElapsedUs(), 1'000'000u);
    EXPECT_EQ(Read(0), 0x020200u);
}

TEST_F(SimFaultTest, StaleReplyWithAnOlderTnsComesBeforeTheRightOne) {
    SimFaults faults;
    faults.staleReplies = Once(reg::ISP_CTRL);
    faults.staleTnsAge = 3;
    AddWith(faults);
    Read(0);  // not the register the fault waits for
    ASSERT_TRUE(Send(Words({wire::kTagRegisterRead, 50, reg::ISP_CTRL, 0})));
    // The request carries number 50 and the stale reply is 3 older, so 47 comes first and the
    // right reply follows it. Both name the same register, so only the number tells them apart.
    EXPECT_EQ(Receive(), Words({wire::kTagAck, 47, reg::ISP_CTRL, 1, 0}));
    EXPECT_EQ(Receive(), Words({wire::kTagAck, 50, reg::ISP_CTRL, 1, 0}));
    EXPECT_TRUE(Receive().empty());
    EXPECT_EQ(Read(reg::ISP_CTRL), 0u);  // only once
}

TEST_F(SimFaultTest, ShortWrongTagAndWrongAddressReplies) {
    struct ReplyFaultCase {
        const char* name;
        void (*arm)(SimFaults&);
        Bytes reply;
    };
    // A whole reply to this read is five 32-bit words: tag, request number, address, count and
    // value. Cutting it to 12 bytes leaves three words, and 16 bytes leave four, so the value is
    // missing in both. The wrong tag and wrong address cases keep the full length and change one
    // word only.
    const ReplyFaultCase cases[] = {
        {"short",
         [](SimFaults& f) {
             f.shortReplies = {0, 1, -1};
             f.shortReplyBytes = 12;
         },
         Words({wire::kTagAck, 7, 0x00})},
        {"four words of a register read",
         [](SimFaults& f) {
             f.shortReplies = {0, 1, -1};
             f.shortReplyBytes = 16;
         },
         Words({wire::kTagAck, 7, 0x00, 1})},
        {"wrong tag",
         [](SimFaults& f) {
             f.wrongTag = {0, 1, -1};
             f.wrongTagValue = 0x0B4B4E0B;
         },
         Words({0x0B4B4E0B, 7, 0x00, 1, 0x020200})},
        {"wrong address",
         [](SimFaults& f) {
             f.wrongAddress = {0, 1, -1};
         },
         Words({wire::kTagAck, 7, 0x01, 1, 0x020200})},
    };
    SimInstrument& kpx = AddZeroLatency("KPX-630");
    for (const ReplyFaultCase& c : cases) {
        SCOPED_TRACE(c.name);
        SimFaults faults;
        c.arm(faults);
        // Setting the faults arms the trigger anew, so each case hits its own first request.
        kpx.SetFaults(faults);
        ASSERT_TRUE(Send(Words({wire::kTagRegisterRead, 7, 0x00, 0})));
        EXPECT_EQ(Receive(), c.reply);
        EXPECT_EQ(Read(0), 0x020200u);  // the next reply is whole again
    }
}

TEST_F(SimFaultTest, FaultCountsRequestsFromArming) {
    SimFaults faults;
    // Lets two requests pass and hits the next two: replies 1 and 2 are normal, 3 and 4 carry the
    // wrong tag, and 5 is normal again.
    faults.wrongTag = {2, 2, -1};
    SimInstrument& kpx = AddWith(faults);
    const auto tagOfNext = [&] {
        const Bytes reply = Exchange(Words({wire::kTagRegisterRead, 1, 0, 0}));
        return WordAt(reply, 0);
    };
    EXPECT_EQ(tagOfNext(), wire::kTagAck);
    EXPECT_EQ(tagOfNext(), wire::kTagAck);
    EXPECT_EQ(tagOfNext(), faults.wrongTagValue);
    EXPECT_EQ(tagOfNext(), faults.wrongTagValue);
    EXPECT_EQ(tagOfNext(), wire::kTagAck);
    // Passes none and never runs out. The count starts again from this call, whatever was used up
    // before.
    faults.wrongTag = {0, sim::kSimForever, -1};
    kpx.SetFaults(faults);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(tagOfNext(), faults.wrongTagValue);
}

TEST_F(SimFaultTest, FifoReplyAnnouncesMoreWordsThanItCarries) {
    SimFaults faults;
    faults.fifoOverAnnounce = Once();
    faults.overAnnounceWords = 4;
    AddWith(faults);
    Read(reg::INFO_COUNT);
    ASSERT_TRUE(Send(Words({wire::kTagFifoRead, 3, 0x2A, 1, 4})));
    const Bytes reply = Receive();
    // Four header words and the four data words asked for make 32 bytes. The count word claims 4 +
    // 4 = 8, so a reader that trusts it would run past the end of the reply.
    ASSERT_EQ(reply.size(), 32u);
    EXPECT_EQ(WordAt(reply, 3), 8u);
}

TEST_F(SimFaultTest, IspStsWriteOfOldFirmwareIsNeverAnswered) {
    SimFaults faults;
    faults.ispStsWriteRefused = true;
    SimInstrument& kpx = AddWith(faults);
    EnterIsp();
    ASSERT_TRUE(Send(Words({wire::kTagRegisterWrite, 5, reg::ISP_STS, 1, isp::kDestUf})));
    EXPECT_TRUE(Receive().empty());
    // Besides the missing reply, the write must not have started an operation.
    EXPECT_EQ(kpx.Isp().operations, 0u);
}

TEST_F(SimFaultTest, DestinationEchoDiffers) {
    SimFaults faults;
    faults.echoMismatch = true;
    AddWith(faults);
    StartUf(16);
    // The low byte of the status repeats the destination. Other tests here that start the same
    // operation read 0x02 in it, so 0x03 is the mismatch.
    EXPECT_EQ(Status() & 0xFF, 0x03u);
}

TEST_F(SimFaultTest, ErrorCodeAtAChosenPoint) {
    struct ErrorCase {
        const char* name;
        SimErrorPoint at;
        uint32_t block;
        uint32_t afterBytes;
        uint32_t status;  // after sending 2048 bytes once state 2 is there
    };
    // Take 0x02076102: the top byte is the erase block 2, the next is the error code 7, bits 8 and
    // 9 hold state 1, and the low byte is the destination. Across the rows the state goes 0, 1, 2,
    // 3 for start, erase, data and completion.
    const ErrorCase cases[] = {
        {"start", SimErrorPoint::Start, 0, 0, 0x00076000},
        {"erase block 2", SimErrorPoint::Erase, 2, 0, 0x02076102},
        {"data after 1024 bytes", SimErrorPoint::Data, 0, 1024, 0x00076202},
        {"completion", SimErrorPoint::Completion, 0, 0, 0x00076302},
    };
    SimTiming timing = SimTiming::ZeroLatency();
    // One millisecond per block makes the erase phase take time, so an error can fall inside it,
    // yet it ends within the 10 ms the loop waits.
    timing.eraseBlockUs = 1000;
    SimInstrument& kpx = AddWith({}, timing);
    EnterIsp();
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.name);
        SimFaults faults;
        faults.errorAt = c.at;
        faults.errorCode = 7;
        faults.errorBlock = c.block;
        faults.errorAfterBytes = c.afterBytes;
        kpx.SetFaults(faults);
        // The completion case asks for exactly the 2048 bytes sent below, so it gets to the end.
        // The larger size keeps the others from completing.
        Write(reg::ISP_SIZE, c.at == SimErrorPoint::Completion ? 2048 : 4 * 0x10000);
        Write(reg::ISP_ADDR, 0);
        Write(reg::ISP_STS, isp::kDestUf);
        clock.AdvanceMs(10);
        // Data goes in only once state 2 is reached. The start and erase cases have failed by then
        // and skip the writes.
        if (((Status() >> 8) & 3) == 2) {
            WriteFifo(Bytes(1024, 0x01));
            WriteFifo(Bytes(1024, 0x02));
        }
        clock.AdvanceMs(1000);
        EXPECT_EQ(Status() & 0xFFFFFFFF, c.status);
    }
}

TEST_F(SimFaultTest, StalledEraseCounterNeverReachesState2) {
    SimFaults faults;
    faults.stallEraseAtBlock = 3;
    SimTiming timing = SimTiming::ZeroLatency();
    timing.eraseBlockUs = 1000;
    AddWith(faults, timing);
    StartUf(8 * 0x10000);
    clock.AdvanceMs(60'000);
    // The top byte stays at block 3 and bits 8 and 9 at state 1, even after 60 s in which eight
    // blocks at 1 ms each would long be done.
    EXPECT_EQ(Status(), 0x03004102u);
}

TEST_F(SimFaultTest, FifoThatNeverDrainsStaysFull) {
    SimFaults faults;
    faults.fifoNeverDrains = true;
    AddWith(faults);
    StartUf(8192);
    // Eight writes of 512 bytes give 4096, half the announced size. The buffer is full while the
    // operation still waits for data.
    for (int i = 0; i < 8; ++i) WriteFifo(Bytes(512, 0x10));
    clock.AdvanceMs(10'000);
    EXPECT_EQ(Read(reg::ISP_SPACE), 0u);
    // The mask keeps the not-full bit and the two state bits. A result of 0x200 means state 2 with
    // the not-full bit clear.
    EXPECT_EQ(Status() & (isp::kStsNotFull | 0x300), 0x200u);
}

// The first 512 bytes leave the operation in state 2. The second 512 reach the limit of 1024 and
// it drops to state 0, with 3072 of the 4096 announced bytes never sent.
TEST_F(SimFaultTest, CompletionComesEarlyWithDataLeft) {
    SimFaults faults;
    faults.completeEarlyAfterBytes = 1024;
    SimInstrument& kpx = AddWith(faults);
    StartUf(4096);
    WriteFifo(Bytes(512, 0x10));
    EXPECT_EQ((Status() >> 8) & 3, 2u);
    WriteFifo(Bytes(512, 0x10));
    EXPECT_EQ((Status() >> 8) & 3, 0u);
    EXPECT_EQ(kpx.Isp().received, 1024u);
}

TEST_F(SimFaultTest, InstrumentThatIsNotBackAfterAPowerCycle) {
    SimFaults faults;
    faults.notBackAfterReboot = true;
    SimInstrument& kpx = AddWith(faults);
    // The port cycle itself succeeds. Ten minutes later the instrument is neither on the bus nor
    // rebooting, so waiting longer would not bring it back.
    EXPECT_TRUE(Device().CyclePort());
    clock.AdvanceMs(600'000);
    EXPECT_FALSE(kpx.OnBus());
    EXPECT_FALSE(kpx.Rebooting());
}

TEST_F(SimFaultTest, RegisterZeroReadsZeroForAWhileAfterTheReboot) {
    SimFaults faults;
    faults.register0ZeroAfterRebootUs = 3'000'000;
    SimTiming timing = SimTiming::ZeroLatency();
    timing.rebootUs = 1'500'000;
    SimInstrument& kpx = AddWith(faults, timing);
    EXPECT_EQ(Read(0), 0x020200u);  // not at power-on
    kpx.PowerCycle();
    Device().Close();
    // The reboot takes 1500 ms and the zero span of 3000 ms counts from its end. With zero latency
    // the reads use no time: at 2999 ms the register still reads 0, and one millisecond later it
    // has its value again.
    clock.AdvanceMs(1500);
    EXPECT_EQ(Read(0), 0u);
    clock.AdvanceMs(2999);
    EXPECT_EQ(Read(0), 0u);
    clock.AdvanceMs(1);
    EXPECT_EQ(Read(0), 0x020200u);
}

}  // namespace
