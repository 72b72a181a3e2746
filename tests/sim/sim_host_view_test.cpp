// What a host relies on after programming: what the device reports without
// a restart, the boot-time image check after one, the FPGA flash edges, and
// the record of every operation that lets tests see how a host programmed.

#include "sim/sim_firmware.h"
#include "sim_test_support.h"

using namespace kpx;

namespace {

// Fixture for the host's view of a programming run. Transfers, erasing and programming take no
// simulated time, so the delays that remain are the restart and whatever a test adds to the clock
// itself.
class SimHostViewTest : public SimFixture {
protected:
    SimInstrument& AddInstrument(const std::string& model, uint32_t fpgaBase = 0xFC000000) {
        SimInstrumentConfig config = DefaultInstrumentConfig(model, "A1B2C3D4");
        config.timing = SimTiming::ZeroLatency();
        // The restart is the one step with a duration; CycleAndWait advances the clock by the same
        // 1500 ms, so change both together.
        config.timing.rebootUs = 1'500'000;
        config.installed.fpgaBase = fpgaBase;
        return Add(config);
    }
    // Power-cycles the hub port and drops the handle, then waits exactly the configured restart
    // time. The boot-time image check has run by the time this returns.
    void CycleAndWait(SimInstrument& kpx) {
        EXPECT_TRUE(Device().CyclePort());
        Device().Close();
        clock.AdvanceMs(1500);
        EXPECT_TRUE(kpx.OnBus());
    }
    // Starts an operation and sends only the first `sent` bytes of data.
    void ProgramPart(uint8_t destination, uint32_t address, const Bytes& data, size_t sent) {
        // The full size is announced whatever `sent` is, which leaves the operation short of data.
        // Writing ISP_STS starts it, so size and address have to be in place first.
        Write(reg::ISP_SIZE, static_cast<uint32_t>(data.size()));
        Write(reg::ISP_ADDR, address);
        Write(reg::ISP_STS, destination);
        clock.AdvanceMs(100);
        // Bits 8 and 9 of the status hold the state, and 2 means the erase is over and data is
        // welcome. ASSERT leaves this helper but not the calling test.
        ASSERT_EQ((Status() >> 8) & 3, 2u);
        for (size_t at = 0; at < sent; at += 512)
            WriteFifo(Bytes(data.begin() + long(at), data.begin() + long(std::min(sent, at + 512))));
    }
};

// The version marker sits at the front, so a size smaller than the marked image would cut into it.
Bytes MarkedImage(uint32_t version, size_t size) {
    Bytes image = MakeMarkedImage(version);
    image.resize(size, 0x5A);
    return image;
}

Bytes Package(uint32_t version, std::vector<uint32_t> roles, size_t size) {
    Bytes package = MakePackageHeader(version, roles, {1, 0, 22}, {1, 9, 72}, 0x01000F, 0x01090C);
    package.resize(size, 0x99);
    return package;
}

TEST_F(SimHostViewTest, CompletedOperationsShowWithoutARestartWhereTheDeviceLooksAgain) {
    SimInstrument& kpx = AddInstrument("KPX-655");
    EnterIsp();
    // The mask 0x2300 joins the two state bits (0x0300) with the error bit (0x2000), so 0 means
    // back to idle without an error.
    EXPECT_EQ(Program(isp::kDestPd, 0, MarkedImage(0x00000F, 64660)) & 0x2300u, 0u);
    EXPECT_EQ(Read(reg::PD_VERSION), 0x00000Fu);
    EXPECT_EQ(Program(isp::kDestFpga, 0, Package(0x156A, {9, 10}, 0x30000)) & 0x2300u, 0u);
    // The count follows the new package at once: two roles, 9 and 10, give 2.
    EXPECT_EQ(Read(reg::INFO_COUNT), 2u);
    EXPECT_EQ(kpx.InstalledPackageVersion(), 0x156Au);
    // UX waits for the restart, as the running firmware is the old one.
    EXPECT_EQ(Program(isp::kDestUx, 0, MarkedImage(0x020300, 4096), 0x03) & 0x2300u, 0u);
    EXPECT_EQ(Read(reg::FW_VERSION), 0x020200u);
    CycleAndWait(kpx);
    EXPECT_EQ(Read(reg::FW_VERSION), 0x020300u);
}

TEST_F(SimHostViewTest, InterruptedImagesAreRejectedAtTheNextBootUntilRewritten) {
    SimInstrument& kpx = AddInstrument("KPX-630");
    EnterIsp();
    const Bytes ux = MarkedImage(0x020300, 8192);
    ProgramPart(isp::kDestUx, 0, ux, 512);  // the marker is in the first chunk
    const Bytes package = Package(0x156A, {4, 11}, 0x20000);
    // This start comes while the UX operation still lacks 7680 of its 8192 bytes. The checks after
    // the boot expect both images to be broken.
    ProgramPart(isp::kDestFpga, 0, package, 4096);
    CycleAndWait(kpx);
    // Version 0x000001 is what the device reports for an image that failed the boot check,
    // although the marker with 0x020300 did reach the flash.
    EXPECT_EQ(Read(reg::FW_VERSION), 0x000001u);
    EXPECT_EQ(Read(reg::INFO_COUNT), 0u);
    EXPECT_TRUE(kpx.InstalledRoles().empty());
    EXPECT_EQ(Read(reg::BF_VERSION), 0x010102u) << "the BF bitstream elsewhere is untouched";

    EnterIsp();
    EXPECT_EQ(Program(isp::kDestUx, 0, ux, 0x03) & 0x2300u, 0u);
    EXPECT_EQ(Program(isp::kDestFpga, 0, package) & 0x2300u, 0u);
    CycleAndWait(kpx);
    EXPECT_EQ(Read(reg::FW_VERSION), 0x020300u);
    EXPECT_EQ(kpx.InstalledRoles(), (std::vector<uint32_t>{4, 11}));
}

TEST_F(SimHostViewTest, InterruptedBitstreamHeaderReadsAsNoValidImage) {
    SimInstrument& kpx = AddInstrument("KPX-630");
    EnterIsp();
    Bytes bitstream = MakeBitstreamHead(0xFF113543);
    bitstream.resize(0x20000, 0x5C);
    Bytes body = bitstream;
    std::fill_n(body.begin(), 0x10000, 0xFF);
    // The bitstream address is the two's complement of FPGA_BASE: 0 - 0xFC000000 gives 0x04000000
    // in 32 bits.
    const uint32_t address = 0u - Read(reg::FPGA_BASE);
    EXPECT_EQ(Program(isp::kDestFpga, address, body) & 0x2300u, 0u);
    // The header is sent to address 0 but lands on the body just written. With 1024 of 65536 bytes
    // sent, the bitstream is left without a complete header.
    ProgramPart(isp::kDestFpga, 0, Bytes(bitstream.begin(), bitstream.begin() + 0x10000), 1024);
    CycleAndWait(kpx);
    EXPECT_EQ(Read(reg::BF_VERSION), 0x000001u);
    EXPECT_EQ(Read(reg::FPGA_VERSION2), 0x000001u);
    EXPECT_EQ(kpx.InstalledRoles(), (std::vector<uint32_t>{4, 11, 5, 8})) << "the package at 0 is untouched";
}

TEST_F(SimHostViewTest, FpgaEdgesBodyOfExactly64KiBUnalignedBaseAndPast4GiB) {
    // FPGA_BASE 0x1000: the bitstream lives at 0xFFFFF000 and runs past 2^32.
    SimInstrument& kpx = AddInstrument("KPX-630", 0x1000);
    EnterIsp();
    const auto packageHead = kpx.FlashBytes(isp::kDestFpga, 0, 1140);
    Bytes bitstream = MakeBitstreamHead(0xFF113543);
    bitstream.resize(0x30000);
    // Varying bytes after the head show up data that is lost or shifted, which a constant fill
    // would hide.
    for (size_t i = 0x124; i < bitstream.size(); ++i) bitstream[i] = static_cast<uint8_t>(i * 13);
    Bytes body = bitstream;
    // The first 64 KiB of the body are 0xFF, the value of erased flash, and the header operation
    // fills them in afterwards.
    std::fill_n(body.begin(), 0x10000, 0xFF);
    EXPECT_EQ(Program(isp::kDestFpga, 0xFFFFF000, body) & 0x2300u, 0u);
    EXPECT_EQ(Program(isp::kDestFpga, 0, Bytes(bitstream.begin(), bitstream.begin() + 0x10000)) & 0x2300u, 0u);
    // The header covers 0xFFFFF000 up to 0x10000F000. An erase rounded out to 64 KiB boundaries
    // would also wipe the 0x1000 body bytes from there to 0x10000FFFF.
    EXPECT_EQ(kpx.FlashBytes(isp::kDestFpga, 0xFFFFF000, bitstream.size()), bitstream)
        << "the header erased only itself";
    EXPECT_EQ(kpx.FlashBytes(isp::kDestFpga, 0, 1140), packageHead) << "nothing wrapped onto the package";

    // A body of exactly 64 KiB is a body: its header lands on it, not at 0.
    const Bytes small(0x10000, 0x3C);
    Bytes smallBody(0x10000, 0xFF);
    EXPECT_EQ(Program(isp::kDestFpga, 0x08000000, smallBody) & 0x2300u, 0u);
    EXPECT_EQ(Program(isp::kDestFpga, 0, small) & 0x2300u, 0u);
    EXPECT_EQ(kpx.FlashBytes(isp::kDestFpga, 0x08000000, 0x10000), small);
    EXPECT_EQ(kpx.FlashBytes(isp::kDestFpga, 0, 1140), packageHead);
    const std::vector<SimOperationRecord> ops = kpx.Operations();
    ASSERT_EQ(ops.size(), 4u);
    // `address` keeps what the host wrote to ISP_ADDR, while `target` tells where the data went.
    // The two differ for a header sent to address 0.
    EXPECT_EQ(ops[1].target, 0xFFFFF000u);
    EXPECT_EQ(ops[3].address, 0u);
    EXPECT_EQ(ops[3].target, 0x08000000u);
}

TEST_F(SimHostViewTest, EveryOperationIsRecordedWithHowTheHostProgrammedIt) {
    SimInstrument& kpx = AddInstrument("KPX-630");
    EnterIsp();
    Write(reg::ISP_SIZE, 16);
    Write(reg::ISP_ADDR, 0);
    Write(reg::ISP_STS, 0x07);  // refused: unknown destination
    Bytes body(0x20000, 0xFF);
    // 64 KiB of 0xFF followed by 0x42 makes the recorded run of leading ones end at exactly
    // 0x10000.
    std::fill(body.begin() + 0x10000, body.end(), 0x42);
    Write(reg::ISP_SIZE, static_cast<uint32_t>(body.size()));
    Write(reg::ISP_ADDR, 0);
    Write(reg::ISP_STS, isp::kDestFpga);
    // No status is read before these 500 ms are over, and that delay is what echoReadUs must show.
    clock.AdvanceMs(500);
    ASSERT_EQ((Status() >> 8) & 3, 2u);
    // One write fills the whole 4096-byte FIFO and the later ones carry 512 bytes, so
    // largestFifoWrite has to keep the maximum and not the last size.
    WriteFifo(Bytes(body.begin(), body.begin() + 4096));
    // ISP_SPACE counts 32-bit words, so each 512-byte chunk waits for 128 free words.
    for (size_t at = 4096; at < body.size(); at += 512) {
        while (Read(reg::ISP_SPACE) < 128) clock.AdvanceMs(1);
        WriteFifo(Bytes(body.begin() + long(at), body.begin() + long(at + 512)));
    }
    while (((Status() >> 8) & 3) != 0) clock.AdvanceMs(1);

    const std::vector<SimOperationRecord> ops = kpx.Operations();
    // The refused start has a record of its own, ahead of the accepted one.
    ASSERT_EQ(ops.size(), 2u);
    EXPECT_TRUE(ops[0].refused);
    EXPECT_EQ(ops[0].destination, 0x07);
    EXPECT_FALSE(ops[0].completed);
    EXPECT_EQ(ops[1].destination, isp::kDestFpga);
    EXPECT_EQ(ops[1].address, 0u);
    EXPECT_EQ(ops[1].size, 0x20000u);
    EXPECT_EQ(ops[1].received, 0x20000u);
    EXPECT_EQ(ops[1].largestFifoWrite, 4096u);
    EXPECT_EQ(ops[1].leadingOnes, 0x10000u);
    EXPECT_EQ(ops[1].echoReadUs, 500'000);
    EXPECT_TRUE(ops[1].completed);
    EXPECT_FALSE(ops[1].error);
}

}  // namespace
