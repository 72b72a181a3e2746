// Leaving ISP mode, the port-cycle request and power cycles: the instrument
// leaves the bus, comes back in normal mode and runs what its flash holds.

#include <cerrno>
#include <filesystem>

#include "base/temporary_folder.h"
#include "support/scratch_folder.h"
#include "sim/sim_power_request.h"
#include "sim/sim_state_file.h"

#include "sim/sim_firmware.h"
#include "sim_test_support.h"

using namespace kpx;

namespace {

// The reboot takes 1.5 s of virtual time, so tests can look at the instrument while it is away
// without really waiting.
class SimRebootTest : public SimFixture {
protected:
    SimInstrument& AddRealisticReboot(const std::string& model, const std::string& serial = "A1B2C3D4") {
        SimInstrumentConfig config = DefaultInstrumentConfig(model, serial);
        config.timing = SimTiming::ZeroLatency();
        // Set after ZeroLatency, which replaces the whole timing structure. These 1,500,000 us are
        // the 1500 ms by which CycleAndWait and the tests advance the clock, so the two must
        // change together.
        config.timing.rebootUs = 1'500'000;
        return Add(config);
    }
    // Sends the port-cycle request and waits until the instrument is back.
    void CycleAndWait(SimInstrument& kpx) {
        EXPECT_TRUE(Device().CyclePort());
        EXPECT_FALSE(kpx.OnBus());
        // Device() opens only what is closed, so without this the next Read could go to the handle
        // from before the cycle.
        Device().Close();
        clock.AdvanceMs(1500);
        EXPECT_TRUE(kpx.OnBus());
    }
};

TEST_F(SimRebootTest, LeavingIspModeAnswersThenDropsOffAndComesBackInNormalMode) {
    SimInstrument& kpx = AddRealisticReboot("KPX-630");
    EnterIsp();
    ASSERT_TRUE(kpx.InIspMode());
    UsbEndpoint* staleIn = EndpointAt(0x81);
    Write(reg::ISP_CTRL, 0);  // answered
    Write(reg::ISP_EXIT, 0);  // still answered
    EXPECT_FALSE(kpx.InIspMode());
    clock.AdvanceMs(10);
    EXPECT_FALSE(kpx.OnBus());
    EXPECT_TRUE(kpx.Rebooting());
    auto probe = bus.CreateDevice(usb::kKpxInterfaceGuid);
    EXPECT_EQ(probe->DeviceCount(), 0);
    std::vector<std::string> paths;
    EXPECT_TRUE(bus.InterfacePaths(usb::kKpxInterfaceGuid, paths));
    EXPECT_TRUE(paths.empty());

    // The handle opened before the departure is dead for good.
    uint8_t buffer[64];
    // Cleared first, so that ENODEV below can only come from this transfer.
    errno = 0;
    EXPECT_FALSE(staleIn->Transfer(buffer).Ok());
    EXPECT_EQ(errno, ENODEV);
    clock.AdvanceMs(1500);
    EXPECT_TRUE(kpx.OnBus());
    // The instrument's return does not revive old endpoints; closing and opening again, as below,
    // gives working ones.
    EXPECT_FALSE(staleIn->Transfer(buffer).Ok());

    Device().Close();
    // Bit 0 is the one EnterIsp sets, so zero here shows normal mode.
    EXPECT_EQ(Read(reg::ISP_CTRL) & 1, 0u);
    EXPECT_EQ(kpx.RebootCount(), 1u);
}

TEST_F(SimRebootTest, MarkedImagesGiveTheirVersionsAfterARebootAndUnmarkedOnesGive001) {
    SimInstrument& kpx = AddRealisticReboot("KPX-655");  // a PD model
    EnterIsp();
    Bytes ux(181800, 0x11);
    ux[0] = 'C';
    ux[1] = 'Y';
    // The version follows KVER with its low byte first: 00 03 02 00 reads as 0x020300. The second
    // marker, 0x090909, must lose to the first.
    const Bytes marker = {'K', 'V', 'E', 'R', 0x00, 0x03, 0x02, 0x00, 'K', 'V', 'E', 'R', 0x09, 0x09, 0x09, 0x00};
    // KVER fills 0x1FFFC to 0x1FFFF and the version starts at 0x20000, so a search that takes each
    // page by itself would miss it.
    std::copy(marker.begin(), marker.end(), ux.begin() + 0x1FFFC);  // straddles two 64 KiB pages
    // The last argument sends everything through endpoint 0x03, with replies on 0x83. The mask
    // 0x2300 covers state bits 8 and 9, which are 0 once the operation is over, and bit 13, which
    // must be clear too.
    EXPECT_EQ(Program(isp::kDestUx, 0, ux, 0x03) & 0x2300u, 0u);
    // WriteFifo counts whole words, so sizes stay multiples of four: 368011 + 1 bytes are 92003
    // words.
    EXPECT_EQ(Program(isp::kDestUf, 0, Bytes(368011 + 1, 0x22), 0x03) & 0x2300u, 0u);  // no marker
    Bytes pd(64660 + 4, 0x33);
    const Bytes pdMarker = {'K', 'V', 'E', 'R', 0x0F, 0x00, 0x00, 0x00};
    std::copy(pdMarker.begin(), pdMarker.end(), pd.begin() + 0x1000);
    EXPECT_EQ(Program(isp::kDestPd, 0, pd) & 0x2300u, 0u);

    // Nothing changes until the instrument restarts.
    EXPECT_EQ(Read(0), 0x020200u);
    CycleAndWait(kpx);
    EXPECT_EQ(Read(reg::FW_VERSION), 0x020300u);
    EXPECT_EQ(Read(reg::UF_VERSION), 0x000001u);
    EXPECT_EQ(Read(reg::PD_VERSION), 0x00000Fu);
    EXPECT_EQ(Read(reg::PX_VERSION), 0u);  // no PX controller on this model
}

TEST_F(SimRebootTest, FlashedBitstreamGivesRegisters3And2ThroughItsIdWord) {
    SimInstrument& kpx = AddRealisticReboot("KPX-630");
    EXPECT_EQ(Read(reg::BF_VERSION), 0x010102u);
    EXPECT_EQ(Read(reg::FPGA_VERSION2), 0x010402u);
    EnterIsp();
    Bytes bitstream = MakeBitstreamHead(0xFF113543);
    bitstream.resize(0x20000, 0x5C);
    // Unsigned subtraction wraps, giving the address that comes to 0 when the base is added. A
    // base of 0x40000 would give 0xFFFC0000, and the sum overflows to 0.
    const uint32_t address = 0u - Read(reg::FPGA_BASE);
    EXPECT_EQ(Program(isp::kDestFpga, address, bitstream) & 0x2300u, 0u);
    CycleAndWait(kpx);
    EXPECT_EQ(Read(reg::BF_VERSION), 0x010103u);
    EXPECT_EQ(Read(reg::FPGA_VERSION2), 0x010403u);
}

TEST_F(SimRebootTest, FlashedPackageHeaderGivesTheInstalledVersionAndRoles) {
    SimInstrument& kpx = AddRealisticReboot("KPX-630");
    EXPECT_EQ(kpx.InstalledRoles(), (std::vector<uint32_t>{4, 11, 5, 8}));
    EnterIsp();
    Bytes package =
        MakePackageHeader(0x156A, std::vector<uint32_t>{4, 3, 2}, {1, 0, 22}, {1, 9, 72}, 0x01000F, 0x01090C);
    package.resize(0x40000, 0x99);
    EXPECT_EQ(Program(isp::kDestFpga, 0, package) & 0x2300u, 0u);
    // The device reads the header again once the operation over it is complete.
    EXPECT_EQ(kpx.InstalledPackageVersion(), 0x156Au);
    EXPECT_EQ(Read(reg::INFO_COUNT), 3u);
    CycleAndWait(kpx);
    EXPECT_EQ(kpx.InstalledPackageVersion(), 0x156Au);
    EXPECT_EQ(kpx.InstalledRoles(), (std::vector<uint32_t>{4, 3, 2}));
    EXPECT_EQ(Read(reg::INFO_COUNT), 3u);
    EXPECT_EQ(Read(reg::INFO_READY), 1u);
    // The INFO_COUNT read above set the block back to its start, so these 64 bytes are the head of
    // the package.
    const Bytes info = ReadInfo(64);
    EXPECT_EQ(info, Bytes(package.begin(), package.begin() + 64));
}

TEST_F(SimRebootTest, ErasedPackageAreaLeavesNoInstalledPackage) {
    SimInstrument& kpx = AddRealisticReboot("KPX-630");
    EnterIsp();
    // Writing 0xFF leaves these 64 KiB as erased flash would be, with no header to find at address
    // 0.
    EXPECT_EQ(Program(isp::kDestFpga, 0, Bytes(0x10000, 0xFF)) & 0x2300u, 0u);
    CycleAndWait(kpx);
    EXPECT_EQ(Read(reg::INFO_COUNT), 0u);
    EXPECT_EQ(Read(reg::INFO_READY), 0u);
    EXPECT_TRUE(ReadInfo(16).empty());
    EXPECT_TRUE(kpx.InstalledRoles().empty());
}

TEST_F(SimRebootTest, Series78HeaderFileGivesPackageAndFpgaVersions) {
    SimInstrument& kpx = AddRealisticReboot("KPX-736");
    EXPECT_EQ(Read(reg::BF_VERSION), 0x000205u);
    EXPECT_EQ(Read(reg::FPGA_VERSION2), 0x010922u);
    EXPECT_EQ(Read(reg::FPGA_BASE), 0u);
    EnterIsp();
    // The registers follow the three-part versions: {0, 2, 6} gives 0x000206 and {1, 9, 40} gives
    // 0x010928, since 40 is 0x28. The last argument, 0x010908, differs, so the FPGA check shows
    // which of the two is used.
    const Bytes header = MakePackageHeader(0x156A, {}, {0, 2, 6}, {1, 9, 40}, 0x000206, 0x010908);
    EXPECT_EQ(Program(isp::kDestHeader, 0, header) & 0x2300u, 0u);
    CycleAndWait(kpx);
    EXPECT_EQ(Read(reg::BF_VERSION), 0x000206u);
    EXPECT_EQ(Read(reg::FPGA_VERSION2), 0x010928u);
    EXPECT_EQ(kpx.InstalledPackageVersion(), 0x156Au);
    // The value is dropped; the read is there to set the block back to its start for ReadInfo.
    Read(reg::INFO_COUNT);
    Read(reg::INFO_READY);
    EXPECT_EQ(ReadInfo(1140), header);
}

TEST_F(SimRebootTest, InformationBlockStartsOverAtEachInfoCountRead) {
    AddRealisticReboot("KPX-630");
    Read(reg::INFO_COUNT);
    // Each ReadInfo goes on where the last one stopped: bytes 0 to 15 here, 16 to 31 next.
    const Bytes first = ReadInfo(16);
    const Bytes next = ReadInfo(16);
    EXPECT_NE(first, next);
    Read(reg::INFO_COUNT);
    EXPECT_EQ(ReadInfo(16), first);
}

TEST_F(SimRebootTest, PowerCycleUnplugAndPlug) {
    SimInstrument& kpx = AddRealisticReboot("KPX-630");
    kpx.PowerCycle();
    EXPECT_TRUE(kpx.Rebooting());
    clock.AdvanceMs(1500);
    EXPECT_TRUE(kpx.OnBus());
    kpx.Unplug();
    // A minute is forty times the reboot time: an unplugged instrument stays away until Plug, and
    // does not count as rebooting meanwhile.
    clock.AdvanceMs(60'000);
    EXPECT_FALSE(kpx.OnBus());
    EXPECT_FALSE(kpx.Rebooting());
    kpx.Plug();
    EXPECT_FALSE(kpx.OnBus());
    clock.AdvanceMs(1500);
    EXPECT_TRUE(kpx.OnBus());
    // Unplug and Plug together add one reboot to the one from PowerCycle.
    EXPECT_EQ(kpx.RebootCount(), 2u);
}

TEST_F(SimRebootTest, InstrumentWithoutDataEndpointsOffersOnlyTheCommandPair) {
    AddZeroLatency("KPX-630", "A1B2C3D4", false);
    UsbDevice& device = Device();
    // Index 0 is an empty slot that still counts, so a loop over endpoints has to check for null,
    // as EndpointAt does.
    ASSERT_EQ(device.EndpointCount(), 3);
    EXPECT_EQ(device.Endpoint(0), nullptr);
    EXPECT_EQ(device.Endpoint(1)->Address(), 0x01);
    EXPECT_EQ(device.Endpoint(2)->Address(), 0x81);
    EXPECT_EQ(device.BulkOutEndpoint(), device.Endpoint(1));
    EXPECT_EQ(device.BulkInEndpoint(), device.Endpoint(2));
    EXPECT_EQ(EndpointAt(0x03), nullptr);
    EXPECT_EQ(Read(0), 0x020200u);
}

TEST_F(SimRebootTest, DeviceObjectDescribesTheOpenInstrument) {
    AddZeroLatency("KPX-630", "A1B2C3D4");
    AddZeroLatency("KPX-655", "B5B6B7B8");
    std::vector<std::string> paths;
    // Paths come in the order the instruments were added, and Open below takes the same index: 1
    // is KPX-655 in both.
    ASSERT_TRUE(bus.InterfacePaths(usb::kKpxInterfaceGuid, paths));
    ASSERT_EQ(paths.size(), 2u);
    EXPECT_EQ(paths[1], "\\\\?\\usb#vid_7e5d&pid_0300#B5B6B7B8#{8d3f2a61-4c7e-4b19-9a05-e26b7c1d4f90}");
    char name[usb::kDeviceNameBufferSize] = {};
    EXPECT_TRUE(bus.RequestDeviceName(paths[1], name));
    EXPECT_STREQ(name, "KPX-655");
    EXPECT_FALSE(bus.RequestDeviceName("\\\\?\\usb#vid_7e5d&pid_0300#NOSUCH#{x}", name));

    auto device = bus.CreateDevice(usb::kKpxInterfaceGuid);
    EXPECT_EQ(device->DeviceCount(), 2);
    // CreateDevice has already opened the first instrument, so Open(1) moves an open object to
    // another one without a Close.
    EXPECT_TRUE(device->IsOpen());
    EXPECT_EQ(device->FriendlyName(), "KPX-630");
    ASSERT_TRUE(device->Open(1));
    EXPECT_EQ(device->FriendlyName(), "KPX-655");
    EXPECT_EQ(device->SerialNumber(), u"B5B6B7B8");
    uint8_t descriptor[18];
    ASSERT_TRUE(device->DeviceDescriptor(descriptor));
    // In the USB device descriptor, bytes 8 and 9 hold the vendor ID and bytes 10 and 11 the
    // product ID, low byte first.
    EXPECT_EQ(descriptor[8] | descriptor[9] << 8, 0x7E5D);
    EXPECT_EQ(descriptor[10] | descriptor[11] << 8, 0x0300);
    // Index 2 is one past the end, and the failed Open leaves the object closed instead of on the
    // previous instrument.
    EXPECT_FALSE(device->Open(2));
    EXPECT_FALSE(device->IsOpen());
    EXPECT_EQ(bus.Description(), "simulated: KPX-630 A1B2C3D4, KPX-655 B5B6B7B8");
    EXPECT_EQ(bus.CreateDevice("{00000000-0000-0000-0000-000000000000}")->DeviceCount(), 0);
}

TEST_F(SimRebootTest, EndpointsOfAClosedOrReopenedDeviceFailButStayValid) {
    AddZeroLatency("KPX-630");
    UsbDevice& device = Device();
    // Held across Close and Open: the object has to live on, so that a late transfer gets an error
    // instead of touching freed memory.
    UsbEndpoint* first = device.Endpoint(1);
    device.Close();
    Bytes request = Words({wire::kTagRegisterRead, 1, 0, 0});
    errno = 0;
    EXPECT_FALSE(first->Transfer(request).Ok());
    // EBADF tells of a handle the host closed; a departed instrument gives ENODEV, as in the first
    // test.
    EXPECT_EQ(errno, EBADF);
    ASSERT_TRUE(device.Open(0));
    EXPECT_FALSE(first->Transfer(request).Ok());
    EXPECT_NE(device.Endpoint(1), first);
    EXPECT_EQ(Read(0), 0x020200u);
}

// A bench instrument that takes up new firmware only when its power is
// cycled: the port-cycle request alone re-enumerates it, and a power cycle
// asked for from outside the process (kpxsim-power) reboots it, counted
// from when the host last looked.
TEST_F(SimRebootTest, AnInstrumentThatRebootsOnlyOnAPowerCycleKeepsItsFirmwareOverAPortCycle) {
    const std::string folder = MakeTemporaryFolder("kpx-power-test-");
    ASSERT_FALSE(folder.empty());
    SimInstrumentConfig config = DefaultInstrumentConfig("KPX-630", "A1B2C3D4");
    config.timing = SimTiming::ZeroLatency();
    config.timing.rebootUs = 1'500'000;
    config.rebootOnPowerCycleOnly = true;
    config.stateFile = SimStateFilePath(folder, "A1B2C3D4");
    // A request made before the instrument was switched on is history.
    std::string error;
    ASSERT_TRUE(RequestSimPowerCycle(folder, "A1B2C3D4", error)) << error;
    SimInstrument& kpx = Add(config);
    EXPECT_TRUE(kpx.OnBus());

    EnterIsp();
    Bytes ux(181800, 0x11);
    const Bytes marker = {'K', 'V', 'E', 'R', 0x00, 0x03, 0x02, 0x00};
    std::copy(marker.begin(), marker.end(), ux.begin() + 0x100);
    EXPECT_EQ(Program(isp::kDestUx, 0, ux, 0x03) & 0x2300u, 0u);
    // The instrument still leaves the bus for the 1500 ms that CycleAndWait expects, although no
    // reboot is counted.
    CycleAndWait(kpx);
    EXPECT_EQ(Read(reg::FW_VERSION), 0x020200u) << "re-enumerated, still running what it booted with";
    EXPECT_EQ(kpx.RebootCount(), 0u);
    Device().Close();

    ASSERT_TRUE(RequestSimPowerCycle(folder, "A1B2C3D4", error)) << error;
    // The time away runs from the last look, not from when the request is noticed, so after 1000
    // ms only 500 are left.
    clock.AdvanceMs(1000);
    EXPECT_FALSE(kpx.OnBus()) << "off since the host last looked, 1.5 s to come back";
    clock.AdvanceMs(500);
    EXPECT_TRUE(kpx.OnBus());
    EXPECT_EQ(Read(reg::FW_VERSION), 0x020300u);
    EXPECT_EQ(kpx.RebootCount(), 1u);
    // One request, one power cycle.
    clock.AdvanceMs(5000);
    EXPECT_TRUE(kpx.OnBus());
    EXPECT_EQ(kpx.RebootCount(), 1u);
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

// The request file is looked at once per millisecond of the instrument's
// clock at most, not at every transfer; a request still takes effect within
// that millisecond, however busy the host keeps the instrument meanwhile.
TEST_F(SimRebootTest, APowerRequestFromOutsideTakesEffectWithinAMillisecond) {
    ScratchFolder scratch("kpx-power-test-");
    const std::string folder = scratch.Path().string();
    SimInstrumentConfig config = DefaultInstrumentConfig("KPX-630", "A1B2C3D4");
    config.timing = SimTiming::ZeroLatency();
    config.timing.rebootUs = 1'500'000;
    config.stateFile = SimStateFilePath(folder, "A1B2C3D4");
    SimInstrument& kpx = Add(config);
    std::string error;
    // The second round shows that a used request does not block a new one.
    for (int cycle = 1; cycle <= 2; ++cycle) {
        EXPECT_EQ(Read(reg::FW_VERSION), 0x020200u);
        ASSERT_TRUE(RequestSimPowerCycle(folder, "A1B2C3D4", error)) << error;
        // Time moves in steps of 100 us and stops once the instrument is gone or one look interval
        // is used up. The loop leaves the device alone, so the request is noticed without any
        // transfer.
        for (uint64_t us = 0; us < SimPowerWatch::kLookEveryUs && kpx.OnBus(); us += 100) clock.AdvanceUs(100);
        EXPECT_FALSE(kpx.OnBus()) << "cycle " << cycle;
        Device().Close();
        clock.AdvanceMs(1500);
        EXPECT_TRUE(kpx.OnBus()) << "cycle " << cycle;
        EXPECT_EQ(kpx.RebootCount(), static_cast<uint32_t>(cycle));
    }
}

}  // namespace
