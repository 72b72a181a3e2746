// The programming state machine: ISP mode, erase with its block counter,
// the data FIFO, completion, error codes, and the flash it leaves behind.

#include "sim/sim_firmware.h"
#include "sim_test_support.h"

using namespace kpx;

namespace {

// Fixture with round durations, so that a test can work out in its head which state the device is
// in after a given number of milliseconds. The steps below depend on these exact values.
class SimIspTest : public SimFixture {
protected:
    // Erase 1 ms per block, program 1 byte per us, no USB latency.
    SimInstrument& AddTimed(const std::string& model) {
        SimInstrumentConfig config = DefaultInstrumentConfig(model, "A1B2C3D4");
        config.timing = SimTiming::ZeroLatency();
        config.timing.eraseBlockUs = 1000;
        config.timing.programBytesPerSecond = 1'000'000;
        // State 3 lasts these 5 ms between the last programmed byte and state 0.
        config.timing.finishUs = 5000;
        config.timing.ispEnterUs = 200'000;
        return Add(config);
    }
};

// The factor 7 is odd, so 256 consecutive bytes are all different, and data displaced by less than
// 256 bytes fails the comparison.
Bytes Pattern(size_t size, uint8_t seed) {
    Bytes bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 7);
    return bytes;
}

TEST_F(SimIspTest, IspModeTakesEffectAfterTheEnterTimeAndKeepsTheOtherBits) {
    SimInstrument& kpx = AddTimed("KPX-630");
    // Bit 0 requests ISP mode and 0x100 stands for the other bits. The read-back shows 0x100 at
    // once, while bit 0 appears when the mode is really entered, at 200 ms and not at 199.
    Write(reg::ISP_CTRL, 0x100 | 1);
    EXPECT_EQ(Read(reg::ISP_CTRL), 0x100u);
    clock.AdvanceMs(199);
    EXPECT_FALSE(kpx.InIspMode());
    clock.AdvanceMs(1);
    EXPECT_EQ(Read(reg::ISP_CTRL), 0x101u);
    EXPECT_TRUE(kpx.InIspMode());
}

TEST_F(SimIspTest, EraseCounterNumbersTheBlockBeingErasedAndWrapsPast255) {
    AddTimed("KPX-630");
    EnterIsp();
    // An erase block is 64 KiB, so this is 300 blocks or 300 ms of erasing, enough to take the
    // 8-bit counter past 255.
    Write(reg::ISP_SIZE, 300 * 0x10000);
    Write(reg::ISP_ADDR, 0x01000000);
    Write(reg::ISP_STS, isp::kDestFpga);
    EXPECT_EQ(Status(), 0x00004103u);  // counter 0, STS_NF, state 1, echo 3
    // Each ms value adds to the ones before it: the rows look at 1, 255, 256, 257, 299 and 300 ms.
    // At 299 ms the counter shows 299 - 256 = 43, and at 300 ms the erase is over and it returns
    // to 0.
    const struct {
        uint32_t ms;
        uint32_t counter;
        uint32_t state;
    } steps[] = {{1, 1, 1}, {254, 255, 1}, {1, 0, 1}, {1, 1, 1}, {42, 43, 1}, {1, 0, 2}};
    for (const auto& step : steps) {
        clock.AdvanceMs(step.ms);
        const uint32_t status = Status();
        EXPECT_EQ(status >> 24, step.counter) << "after " << step.ms << " ms more";
        EXPECT_EQ((status >> 8) & 3, step.state);
    }
}

// Follows one 5000-byte operation through states 1, 2, 3 and 0 and checks FIFO levels on the way.
// The address 0x100 lies inside the first block, which lets the end of the test see what the erase
// left alone.
TEST_F(SimIspTest, FullSequenceLeavesTheWrittenBytesInFlash) {
    SimInstrument& kpx = AddTimed("KPX-630");
    EnterIsp();
    const Bytes image = Pattern(5000, 0x31);
    Write(reg::ISP_SIZE, 5000);
    Write(reg::ISP_ADDR, 0x100);
    Write(reg::ISP_STS, isp::kDestUf);
    EXPECT_EQ((Status() >> 8) & 3, 1u);
    // 5000 bytes from 0x100 fit in one block, so the erase takes 1 ms.
    clock.AdvanceMs(1);
    EXPECT_EQ(Status(), 0x00004202u);  // state 2, FIFO not full
    // 1024 words are the 4096 bytes of the empty FIFO.
    EXPECT_EQ(Read(reg::ISP_SPACE), 1024u);

    // Fill the FIFO without letting time pass: it reports full.
    size_t offset = 0;
    // Eight chunks of 512 bytes make 4096, and each call reports the 128 words it delivered. With
    // no USB latency the clock stands still, so nothing drains in between.
    for (int i = 0; i < 8; ++i, offset += 512) {
        EXPECT_EQ(WriteFifo(Bytes(image.begin() + long(offset), image.begin() + long(offset + 512)), 0x03), 128u);
    }
    EXPECT_EQ(Read(reg::ISP_SPACE), 0u);
    EXPECT_EQ(Status() & isp::kStsNotFull, 0u);
    // 1 byte per us: after 1 ms, 1000 bytes have gone to flash.
    clock.AdvanceMs(1);
    EXPECT_EQ(Read(reg::ISP_SPACE), 250u);
    EXPECT_NE(Status() & isp::kStsNotFull, 0u);
    // After 5 ms in all, the 4096 bytes have been programmed (4096 us) and the FIFO is empty
    // again.
    clock.AdvanceMs(4);
    EXPECT_EQ(WriteFifo(Bytes(image.begin() + long(offset), image.end()), 0x03), (5000u - 4096u) / 4);
    const SimIspView view = kpx.Isp();
    // Receiving and programming are counted apart: all 5000 bytes have arrived, but the last 904
    // are still in the FIFO.
    EXPECT_EQ(view.received, 5000u);
    EXPECT_EQ((Status() >> 8) & 3, 2u);  // still programming what the FIFO holds
    // The 904 bytes need 904 us, so 1 ms is enough to reach state 3.
    clock.AdvanceMs(1);
    EXPECT_EQ((Status() >> 8) & 3, 3u);  // finishing
    clock.AdvanceMs(5);
    EXPECT_EQ((Status() >> 8) & 3, 0u);

    EXPECT_EQ(kpx.FlashBytes(isp::kDestUf, 0x100, 5000), image);
    // Only what the operation covers is erased: the power-on image before it stays.
    Bytes before = MakeMarkedImage(0x010303);
    // The rest of the expected bytes is 0xFF, as flash that holds no data reads that way.
    before.resize(0x100, 0xFF);
    EXPECT_EQ(kpx.FlashBytes(isp::kDestUf, 0, 0x100), before);
    EXPECT_EQ(kpx.FlashBytes(isp::kDestUf, 0x100 + 5000, 16), Bytes(16, 0xFF));
}

TEST_F(SimIspTest, ProgrammingOverTheDataPairWithTheHostSequence) {
    SimInstrument& kpx = AddTimed("KPX-630");
    EnterIsp();
    // 181800 bytes span three erase blocks and many FIFO fills, so the image arrives whole only if
    // the sender waits for space.
    const Bytes image = Pattern(181800, 0x02);
    EXPECT_EQ(Program(isp::kDestUx, 0, image, 0x03) & 0x2300u, 0u);  // state 0, no error
    EXPECT_EQ(kpx.FlashBytes(isp::kDestUx, 0, image.size()), image);
    // The image went out as a single operation and was not split into several.
    EXPECT_EQ(kpx.Isp().operations, 1u);
}

TEST_F(SimIspTest, OperationOfSizeZeroShowsTheEndOfItsEraseThenCompletes) {
    SimInstrument& kpx = AddTimed("KPX-630");
    EnterIsp();
    Write(reg::ISP_SIZE, 0);
    Write(reg::ISP_ADDR, 0);
    Write(reg::ISP_STS, isp::kDestUf);
    clock.AdvanceMs(500);
    // Nothing to erase: the erase wait sees state 2 however late it looks...
    EXPECT_EQ(kpx.Isp().status, 0x00004202u);
    // This read is what ends state 2. The next one, with no time passed, already sees state 3.
    EXPECT_EQ(Status(), 0x00004202u);
    // ...and the completion wait then sees state 0 after the finishing time.
    EXPECT_EQ(Status(), 0x00004302u);
    clock.AdvanceMs(5);
    // State 0 keeps the destination echo 2 and the not-full bit 0x4000.
    EXPECT_EQ(Status(), 0x00004002u);
    EXPECT_TRUE(kpx.Operations().back().completed);
    EXPECT_FALSE(kpx.Operations().back().error);
}

struct RefusalCase {
    const char* name;
    const char* model;
    bool isp;
    // Kept as a full word so that a case can hold a value such as 0x101, whose low byte alone
    // would look like a valid destination.
    uint32_t destination;
    uint32_t size;
    uint32_t address;
    // The whole status word. In 0x00066000, bits 16 to 23 hold error code 6, 0x2000 is the error
    // bit, 0x4000 says the FIFO is not full, and both state and echo are 0.
    uint32_t status;
};

TEST_F(SimIspTest, RefusedStartsShowTheErrorCodeWithoutAnEcho) {
    // Three codes occur: 1 for a start that the mode or series does not allow, 0x0B for a part the
    // model lacks, and 6 for a range that does not fit. 0x80004 is one word more than the UX
    // flash, and 0x7FFF8 + 0x10 ends 8 bytes past it. The FPGA limit concerns the size, as other
    // tests program at 0x08000000 and above.
    const RefusalCase cases[] = {
        {"not in ISP mode", "KPX-630", false, isp::kDestUx, 16, 0, 0x00016000},
        {"unknown destination", "KPX-630", true, 0x07, 16, 0, 0x00016000},
        {"destination beyond 8 bits", "KPX-630", true, 0x101, 16, 0, 0x00016000},
        {"header file destination on series 6", "KPX-630", true, isp::kDestHeader, 16, 0, 0x00016000},
        {"UX on series 8", "KPX-810", true, isp::kDestUx, 16, 0, 0x00016000},
        {"FPGA on series 7", "KPX-736", true, isp::kDestFpga, 16, 0, 0x00016000},
        {"PD without a PD controller", "KPX-630", true, isp::kDestPd, 16, 0, 0x000B6000},
        {"PX on a model other than KPX-738", "KPX-736", true, isp::kDestPx, 16, 0, 0x000B6000},
        {"UX larger than its flash", "KPX-630", true, isp::kDestUx, 0x80004, 0, 0x00066000},
        {"UX ending beyond its flash", "KPX-630", true, isp::kDestUx, 0x10, 0x7FFF8, 0x00066000},
        {"FPGA larger than its flash", "KPX-630", true, isp::kDestFpga, 0x08000004, 0, 0x00066000},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case gets a bus and an instrument of its own, so no error or ISP mode carries over
        // from the case before. The scoped object makes it the process bus until the end of the
        // loop body.
        SimulatedUsbBus local;
        SimInstrumentConfig config = DefaultInstrumentConfig(c.model, "A1B2C3D4");
        config.timing = SimTiming::ZeroLatency();
        local.AddInstrument(config);
        ScopedProcessUsbBus use(local);
        auto device = local.CreateDevice(usb::kKpxInterfaceGuid);
        UsbEndpoint* out = device->Endpoint(1);
        UsbEndpoint* in = device->Endpoint(2);
        // Sends a request and returns its reply, cut to the length received. Transfer works on a
        // writable buffer, hence the copy. The checks are EXPECT because a googletest ASSERT
        // cannot be used in a function that returns a value.
        const auto exchange = [&](const Bytes& request) {
            Bytes copy = request;
            EXPECT_TRUE(out->Transfer(copy).Ok());
            Bytes reply(64);
            const UsbTransferResult read = in->Transfer(reply);
            EXPECT_TRUE(read.Ok());
            reply.resize(read.length);
            return reply;
        };
        // With zero latency ISP mode holds at once, so no wait is needed before the start.
        if (c.isp) exchange(Words({wire::kTagRegisterWrite, 1, reg::ISP_CTRL, 1, 1}));
        exchange(Words({wire::kTagRegisterWrite, 2, reg::ISP_SIZE, 1, c.size}));
        exchange(Words({wire::kTagRegisterWrite, 3, reg::ISP_ADDR, 1, c.address}));
        exchange(Words({wire::kTagRegisterWrite, 4, reg::ISP_STS, 1, c.destination}));
        const Bytes reply = exchange(Words({wire::kTagRegisterRead, 5, reg::ISP_STS, 0}));
        ASSERT_EQ(reply.size(), 20u);
        // A one-register reply is four header words and the value, 20 bytes, so word 4 is the
        // status.
        EXPECT_EQ(WordAt(reply, 4), c.status);
    }
}

// Each case sends one FIFO write that the operation must reject, then checks that error, state and
// echo stay put although time goes on.
TEST_F(SimIspTest, DataTheOperationCannotTakeSetsTheErrorAndFreezesIt) {
    struct DataCase {
        const char* name;
        uint32_t size;
        uint32_t eraseMs;  // time given before the data
        uint32_t dataBytes;
        uint32_t status;  // expected, counter left out; a frozen FIFO does not drain
    };
    // 4100 bytes are one word more than the FIFO holds: it ends up full, so 0x00022202 lacks the
    // not-full bit 0x4000. In the other two rows the FIFO has room and the bit stays set.
    const DataCase cases[] = {
        {"beyond ISP_SIZE", 512, 1, 1024, 0x00066202},
        {"beyond the FIFO's free space", 65536, 1, 4100, 0x00022202},
        {"while erasing", 512, 0, 512, 0x00016102},
    };
    for (const DataCase& c : cases) {
        SCOPED_TRACE(c.name);
        SimulatedUsbBus local;
        SimInstrumentConfig config = DefaultInstrumentConfig("KPX-630", "A1B2C3D4");
        config.timing = SimTiming::ZeroLatency();
        config.timing.eraseBlockUs = 1000;
        // At 1000 bytes per second a full FIFO would need about 4 seconds to drain, so the clock
        // steps here cannot empty it.
        config.timing.programBytesPerSecond = 1000;
        local.AddInstrument(config).SetFaults({});
        ScopedProcessUsbBus use(local);
        auto device = local.CreateDevice(usb::kKpxInterfaceGuid);
        const auto exchange = [&](const Bytes& request) {
            Bytes copy = request;
            EXPECT_TRUE(device->Endpoint(1)->Transfer(copy).Ok());
            Bytes reply(64);
            const UsbTransferResult read = device->Endpoint(2)->Transfer(reply);
            EXPECT_TRUE(read.Ok());
            reply.resize(read.length);
            return reply;
        };
        exchange(Words({wire::kTagRegisterWrite, 1, reg::ISP_CTRL, 1, 1}));
        exchange(Words({wire::kTagRegisterWrite, 2, reg::ISP_SIZE, 1, c.size}));
        exchange(Words({wire::kTagRegisterWrite, 3, reg::ISP_ADDR, 1, 0}));
        exchange(Words({wire::kTagRegisterWrite, 4, reg::ISP_STS, 1, isp::kDestUf}));
        clock.AdvanceMs(c.eraseMs);
        // The header is four words, the last being the number of data words, and the payload
        // starts at byte 16.
        Bytes fifo = Words({wire::kTagFifoWrite, 5, 0x15, c.dataBytes / 4});
        fifo.resize(16 + c.dataBytes, 0x5A);
        exchange(fifo);
        // Long enough to tell a frozen operation from a running one: a 1 ms erase would have ended
        // and 100 bytes would have left the FIFO.
        clock.AdvanceMs(100);
        const Bytes reply = exchange(Words({wire::kTagRegisterRead, 6, reg::ISP_STS, 0}));
        ASSERT_EQ(reply.size(), 20u);
        EXPECT_EQ(WordAt(reply, 4) & 0x00FFFFFF, c.status & 0x00FFFFFF);
    }
}

// A header written to address 0 belongs to the body written before it. If it really went to 0, it
// would overwrite the start of the package there, so both places are compared.
TEST_F(SimIspTest, FpgaHeaderAtAddressZeroLandsOnTheBodyWrittenLast) {
    SimInstrument& kpx = AddTimed("KPX-630");  // FPGA_BASE 0xFC000000
    EnterIsp();
    const uint32_t bodyAddress = 0u - Read(reg::FPGA_BASE);
    ASSERT_EQ(bodyAddress, 0x04000000u);
    // Taken before any programming, as the reference for the last check.
    const Bytes package = kpx.FlashBytes(isp::kDestFpga, 0, sim::kPackageHeaderBytes);

    Bytes bitstream = MakeBitstreamHead(0xFF113543);
    bitstream.resize(0x18000, 0x77);
    Bytes body = bitstream;
    // Only the first 64 KiB are blanked; the remaining 0x8000 bytes of 0x77 must survive the
    // header operation.
    std::fill_n(body.begin(), 0x10000, 0xFF);
    EXPECT_EQ(Program(isp::kDestFpga, bodyAddress, body) & 0x2300u, 0u);
    EXPECT_EQ(Program(isp::kDestFpga, 0, Bytes(bitstream.begin(), bitstream.begin() + 0x10000)) & 0x2300u, 0u);

    EXPECT_EQ(kpx.FlashBytes(isp::kDestFpga, bodyAddress, bitstream.size()), bitstream);
    EXPECT_EQ(kpx.FlashBytes(isp::kDestFpga, 0, sim::kPackageHeaderBytes), package);
}

// The counterpart of the test above: here the last body was at address 0, so the header stays at 0
// and completes it. The final comparison also covers the 0x20000 bytes after the header, which the
// second erase must leave alone.
TEST_F(SimIspTest, MainPackageBodyAndHeaderBothGoToAddressZero) {
    SimInstrument& kpx = AddTimed("KPX-630");
    EnterIsp();
    Bytes package = MakePackageHeader(0x156A, std::vector<uint32_t>{4, 3}, {1, 0, 22}, {1, 9, 72}, 0x010006, 0x01090C);
    package.resize(0x30000, 0x42);
    Bytes body = package;
    std::fill_n(body.begin(), 0x10000, 0xFF);
    EXPECT_EQ(Program(isp::kDestFpga, 0, body) & 0x2300u, 0u);
    EXPECT_EQ(Program(isp::kDestFpga, 0, Bytes(package.begin(), package.begin() + 0x10000)) & 0x2300u, 0u);
    EXPECT_EQ(kpx.FlashBytes(isp::kDestFpga, 0, package.size()), package);
}

}  // namespace
