// The libusb backend against instruments on a USB bus emulated by umockdev,
// answered by the simulated instrument: discovery, opening, transfers and
// their failures, the port cycle and a missing permission, through the same
// device-link code that runs against real instruments.

#include <gmock/gmock.h>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstring>
#include <memory>

#include "base/format.h"
#include "base/little_endian.h"
#include "base/wire_protocol.h"
#include "devicelink/cypress_report.h"
#include "devicelink/device_discovery.h"
#include "devicelink/device_label.h"
#include "devicelink/instrument.h"
#include "devicelink/devicelink_fixture.h"
#include "devicelink/endpoint_binding.h"
#include "devicelink/endpoint_pair.h"
#include "devicelink/register_access.h"
#include "devicelink/transport.h"
#include "devicelink/usbdriver/libusb_usb_bus.h"
#include "devicelink/usbdriver/simulated_usb_bus.h"
#include "emulated_usb_bus.h"
#include "log/log.h"
#include "session/session_device.h"

using namespace kpx;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

// Used for reads that are expected to run out. libusb waits this time for real, so it is kept
// small; a read that should get a reply goes back to the normal bound time-out first.
constexpr uint32_t kShortTimeOutMs = 20;

// Zero latency replaces the whole timing block, so a test that needs a delay, such as a reboot
// time, must set it on the returned config and not before. With dataEndpoints false the instrument
// offers only 0x01 and 0x81.
SimInstrumentConfig Config(const std::string& model, const std::string& serial, bool dataEndpoints = true) {
    SimInstrumentConfig config = DefaultInstrumentConfig(model, serial);
    config.timing = SimTiming::ZeroLatency();
    config.dataEndpoints = dataEndpoints;
    return config;
}

// Builds the request by hand for tests that must see the raw result of one transfer, without the
// retry that ReadWordRegister brings. The words at offsets 0, 4 and 8 are set little-endian and
// the last four bytes stay zero. The reply carries tns back at offset 4, which ties it to its
// request.
std::vector<uint8_t> RegisterReadRequest(uint32_t tns, uint32_t address) {
    std::vector<uint8_t> request(16);
    WriteLe32(request, 0, 0x0B44520B);
    WriteLe32(request, 4, tns);
    WriteLe32(request, 8, address);
    return request;
}

// An index without an endpoint becomes "-" instead of being skipped, so the position in the result
// equals the index in the device. With both pairs present the table reads "-", 01, 81, 03, 83.
std::vector<std::string> Addresses(UsbDevice& device) {
    std::vector<std::string> addresses;
    for (int i = 0; i < device.EndpointCount(); ++i) {
        UsbEndpoint* endpoint = device.Endpoint(i);
        addresses.push_back(endpoint ? Format("%02X", endpoint->Address()) : "-");
    }
    return addresses;
}

std::vector<std::string> Entries(const std::vector<DeviceEntry>& entries) {
    std::vector<std::string> texts;
    for (const DeviceEntry& entry : entries) texts.push_back(MakeDeviceLabel(entry.name, entry.id));
    return texts;
}

// Root passes every file permission check; this thread gives that up for a
// scope, so a device node without permissions refuses it as it refuses any
// user. A no-op for a user who never had it.
class ScopedNoFileAccessOverride {
public:
    // Works through the raw system calls, which change the calling thread only; a thread started
    // inside the scope inherits the reduced set. Both capabilities have numbers below 32, so their
    // bits lie in the first of the two data words. Only the effective set is cut: the permitted
    // set keeps them, which is what lets the destructor raise them again.
    ScopedNoFileAccessOverride() {
        syscall(SYS_capget, &header_, saved_);
        __user_cap_data_struct reduced[2] = {saved_[0], saved_[1]};
        reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        syscall(SYS_capset, &header_, reduced);
    }
    // Must run on the thread that ran the constructor, since the capabilities belong to that
    // thread.
    ~ScopedNoFileAccessOverride() { syscall(SYS_capset, &header_, saved_); }
    ScopedNoFileAccessOverride(const ScopedNoFileAccessOverride&) = delete;
    ScopedNoFileAccessOverride& operator=(const ScopedNoFileAccessOverride&) = delete;

private:
    // Process id 0 addresses the calling thread. Version 3 of the interface moves two data structs
    // per call, hence the arrays of two.
    __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct saved_[2] = {};
};

// Ties the device-link fixture to a libusb backend running on an emulated bus. A test plugs its
// instruments into `emulated`, then calls Bus() or Bind(), which start libusb on first use. After
// a successful Bind the inherited commandIn, commandOut, dataIn and dataOut point at endpoints of
// `device`, so they depend on that object staying alive.
class LibusbBackendTest : public DeviceLinkTest {
protected:
    ~LibusbBackendTest() override {
        // The session's device object goes before the bus it came from.
        ResetSession();
        // Unregistered before the bus is destroyed, so the process-wide pointer never refers to a
        // dead object. `emulated` is a member and goes only after this body, when libusb has
        // already let go of it.
        SetProcessUsbBus(nullptr);
        device.reset();
        bus.reset();
    }

    // libusb starts after the instruments are plugged in: it must find the
    // emulated bus already there.
    LibusbUsbBus& Bus() {
        // Created once and registered as the process's bus, because EnumerateDevices,
        // DiscoverInstruments and OpenSelectedDevice take no bus argument. Tests that use only
        // those functions still call Bus() for this effect.
        if (!bus) {
            bus = std::make_unique<LibusbUsbBus>();
            SetProcessUsbBus(bus.get());
        }
        return *bus;
    }

    // Replaces any device from an earlier call, and starts libusb if nothing has yet. The index
    // counts devices from 0, while the ports of the emulated bus count from 1.
    bool Bind(int index = 0) {
        device = Bus().CreateDevice(usb::kKpxInterfaceGuid);
        return Take(BindEndpoints(*device, index));
    }
    EndpointPair Command() const { return {commandIn, commandOut}; }
    EndpointPair Data() const { return {dataIn, dataOut}; }

    std::vector<std::string> ErrorLines() const {
        std::vector<std::string> lines;
        for (const CapturedLogLine& line : log.Lines())
            if (line.level == kLogError) lines.push_back(line.text);
        return lines;
    }

    // Declared before `bus` and `device` so that it is built first and destroyed last; the libusb
    // side must not outlive the bus it talks to.
    EmulatedUsbBus emulated;
    std::unique_ptr<LibusbUsbBus> bus;
    std::unique_ptr<UsbDevice> device;
};

// ---- discovery ----

TEST_F(LibusbBackendTest, NoInstrumentNoPathNoDevice) {
    // The stale entry shows that the call empties the vector and does not append to it. An empty
    // bus is a success with no paths, not a failure.
    std::vector<std::string> paths = {"left over"};
    EXPECT_TRUE(Bus().InterfacePaths(usb::kKpxInterfaceGuid, paths));
    EXPECT_TRUE(paths.empty());
    EXPECT_TRUE(EnumerateDevices(usb::kKpxInterfaceGuid).empty());
    // A device object is handed out even when nothing is plugged in, and its calls must then
    // return false or zero.
    device = Bus().CreateDevice(usb::kKpxInterfaceGuid);
    EXPECT_FALSE(device->IsOpen());
    EXPECT_EQ(device->DeviceCount(), 0);
    EXPECT_FALSE(device->Open(0));
    EXPECT_FALSE(device->CyclePort());
}

TEST_F(LibusbBackendTest, OneAndTwoInstrumentsAreListedInPortOrder) {
    emulated.Plug(Config("KPX-655", "B7C8D9E0"));
    Bus();
    EXPECT_THAT(Entries(EnumerateDevices(usb::kKpxInterfaceGuid)), ElementsAre("KPX-655 [B7C8D9E0]"));
    std::vector<std::string> paths;
    ASSERT_TRUE(Bus().InterfacePaths(usb::kKpxInterfaceGuid, paths));
    // Vendor, product, serial and interface class sit between the # signs, so code that takes the
    // id from the path works for this backend too.
    EXPECT_THAT(paths, ElementsAre("\\\\?\\usb#vid_7e5d&pid_0300#B7C8D9E0#{8d3f2a61-4c7e-4b19-9a05-e26b7c1d4f90}"));

    // Plugged in while libusb runs: found through its "add" event.
    emulated.Plug(Config("KPX-630", "A1B2C3D4"));
    EXPECT_THAT(Entries(EnumerateDevices(usb::kKpxInterfaceGuid)),
                ElementsAre("KPX-655 [B7C8D9E0]", "KPX-630 [A1B2C3D4]"));
    // Another interface class lists nothing.
    EXPECT_TRUE(EnumerateDevices("{00000000-0000-0000-0000-000000000000}").empty());

    // The second is opened by its label, whatever its index.
    device = Bus().CreateDevice(usb::kKpxInterfaceGuid);
    EXPECT_EQ(device->DeviceCount(), 2);
    ASSERT_TRUE(Take(OpenDeviceByLabel(*device, "KPX-630 [A1B2C3D4]")));
    EXPECT_EQ(device->FriendlyName(), "KPX-630");
    // Port 2 holds the second instrument, index 1. Port 1 is checked as well: a claim made on it
    // while searching for the label must have been given back.
    EXPECT_TRUE(emulated.InterfaceClaimed(2));
    EXPECT_FALSE(emulated.InterfaceClaimed(1));
}

// A bench chooses its instruments by the hub port they sit in: the port path
// as sysfs names it, from libusb's bus and port numbers.
TEST_F(LibusbBackendTest, EachInstrumentHasThePortPathItSitsIn) {
    emulated.Plug(Config("KPX-655", "B7C8D9E0"));
    emulated.Plug(Config("KPX-630", "A1B2C3D4"));
    Bus();
    std::vector<std::string> found;
    for (const Instrument& instrument : DiscoverInstruments()) found.push_back(instrument.serial + "@" + instrument.port);
    // The text before the dash is the bus and the text after it the port, so "1-2" is bus 1, port
    // 2.
    EXPECT_EQ(found, (std::vector<std::string>{"B7C8D9E0@1-1", "A1B2C3D4@1-2"}));
    ASSERT_TRUE(FindInstrument("A1B2C3D4").has_value());
    EXPECT_EQ(FindInstrument("A1B2C3D4")->model, "KPX-630");
    EXPECT_EQ(FindInstrument("A1B2C3D4")->port, "1-2");
    EXPECT_FALSE(FindInstrument("C3D4E5F6").has_value());
    // A well-formed path whose serial is not plugged in gives an empty port path.
    EXPECT_EQ(Bus().PortPath("\\\\?\\usb#vid_7e5d&pid_0300#C3D4E5F6#{8d3f2a61-4c7e-4b19-9a05-e26b7c1d4f90}"), "");
}

// The names, serials, ids and labels the libusb backend gives are the ones
// the simulated backend gives for the same instrument, so discovery's rules
// (the id from the path, the pair swap of long serials) apply unchanged.
TEST_F(LibusbBackendTest, ProductAndSerialStringsMatchTheSimulatedBackend) {
    struct Case {
        const char* model;
        const char* serial;
        const char* listed;  // the device list's label
        const char* opened;  // the label of the opened device
    };
    // With ABCDEFGHIJKLMNOP the list shows the first eight characters, while the opened device
    // shows all sixteen with each pair swapped, AB becoming BA. With k9x8w7v6 there is no swap,
    // but the list shows it in upper case and the opened device as it is.
    const Case cases[] = {
        {"KPX-630", "A1B2C3D4", "KPX-630 [A1B2C3D4]", "KPX-630 [A1B2C3D4]"},
        {"KPX-738", "ABCDEFGHIJKLMNOP", "KPX-738 [ABCDEFGH]", "KPX-738 [BADCFEHGJILKNMPO]"},
        {"KPX-655", "k9x8w7v6", "KPX-655 [K9X8W7V6]", "KPX-655 [k9x8w7v6]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.serial);
        // Each case gets its own bus, declared before the libusb object so that it outlives it.
        // The fixture's Bus() is not called here, so no second libusb bus takes part.
        EmulatedUsbBus emulatedBus;
        emulatedBus.Plug(Config(c.model, c.serial));
        LibusbUsbBus libusbBus;
        SimulatedUsbBus simulatedBus;
        simulatedBus.AddInstrument(Config(c.model, c.serial));

        std::vector<std::string> listed;
        std::vector<std::string> opened;
        // Both backends go through the same steps, each made the process's bus for its turn. Entry
        // 0 of the result lists comes from libusb and entry 1 from the simulation; comparing both
        // with the one table value also compares them with each other.
        for (UsbBus* each : {static_cast<UsbBus*>(&libusbBus), static_cast<UsbBus*>(&simulatedBus)}) {
            ScopedProcessUsbBus use(*each);
            const std::vector<DeviceEntry> entries = EnumerateDevices(usb::kKpxInterfaceGuid);
            ASSERT_EQ(entries.size(), 1u);
            listed.push_back(MakeDeviceLabel(entries[0].name, entries[0].id));
            auto opener = each->CreateDevice(usb::kKpxInterfaceGuid);
            ASSERT_TRUE(opener->IsOpen());
            // The serial is compared as the device gives it, before any pair swap; the range
            // constructor widens each char to a char16_t.
            EXPECT_EQ(opener->SerialNumber(), std::u16string(c.serial, c.serial + std::strlen(c.serial)));
            opened.push_back(
                MakeDeviceLabel(opener->FriendlyName().c_str(), SerialText(opener->SerialNumber()).c_str()));
        }
        EXPECT_THAT(listed, ElementsAre(c.listed, c.listed));
        EXPECT_THAT(opened, ElementsAre(c.opened, c.opened));
    }
}

// ---- opening ----

TEST_F(LibusbBackendTest, EndpointTableOfInterfaceZeroWithAndWithoutTheDataEndpoints) {
    struct Case {
        bool dataEndpoints;
        std::vector<std::string> table;
        uint8_t dataOut;
        uint8_t dataIn;
    };
    // Without data endpoints the data pair falls back to the command pair, so the second case
    // expects 0x01 and 0x81 for both. Index 0 holds no endpoint in either table.
    const Case cases[] = {
        {true, {"-", "01", "81", "03", "83"}, 0x03, 0x83},
        {false, {"-", "01", "81"}, 0x01, 0x81},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dataEndpoints);
        EmulatedUsbBus emulatedBus;
        emulatedBus.Plug(Config("KPX-630", "A1B2C3D4", c.dataEndpoints));
        LibusbUsbBus libusbBus;
        auto opened = libusbBus.CreateDevice(usb::kKpxInterfaceGuid);
        // The endpoints bound here belong to `opened`, so they are checked within the same pass of
        // the loop.
        ASSERT_TRUE(Take(BindEndpoints(*opened, 0)));
        EXPECT_EQ(Addresses(*opened), c.table);
        EXPECT_EQ(opened->BulkOutEndpoint()->Address(), 0x01);
        EXPECT_EQ(opened->BulkInEndpoint()->Address(), 0x81);
        EXPECT_EQ(commandOut->Address(), 0x01);
        EXPECT_EQ(commandIn->Address(), 0x81);
        EXPECT_EQ(dataOut->Address(), c.dataOut);
        EXPECT_EQ(dataIn->Address(), c.dataIn);
        EXPECT_EQ(commandIn->TimeOutMs(), devicelink::kBoundEndpointTimeOutMs);
        // Multi-byte fields are little-endian: 0x5D, 0x7E is vendor 7E5D and 0x00, 0x03 is product
        // 0300, the same ids as in the interface path.
        uint8_t descriptor[18] = {};
        ASSERT_TRUE(opened->DeviceDescriptor(descriptor));
        EXPECT_THAT(std::vector<uint8_t>(descriptor, descriptor + 18),
                    ElementsAre(18, 0x01, 0x00, 0x02, 0, 0, 0, 64, 0x5D, 0x7E, 0x00, 0x03, 0x00, 0x01, 1, 2, 3, 1));
    }
}

TEST_F(LibusbBackendTest, InterfaceIsClaimedFromABoundKernelDriverAndGivenBackOnClose) {
    emulated.Plug(Config("KPX-630", "A1B2C3D4"));
    emulated.BindKernelDriver(1, "kpx_demo");
    ASSERT_TRUE(Bind());
    EXPECT_TRUE(emulated.InterfaceClaimed(1));
    EXPECT_FALSE(emulated.KernelDriverBound(1));
    uint32_t value = 0;
    EXPECT_TRUE(ReadWordRegister(Command(), reg::FW_VERSION, value));

    EmulatedPortLog seen = emulated.Log(1);
    // Differences are compared instead of totals, because opening may claim and release more than
    // once on its way. Two claims and one release, for example, still leave exactly one claim
    // held.
    EXPECT_EQ(seen.claims, seen.releases + 1);
    EXPECT_EQ(seen.driverDetaches, seen.driverAttaches + 1);

    device->Close();
    EXPECT_FALSE(emulated.InterfaceClaimed(1));
    EXPECT_TRUE(emulated.KernelDriverBound(1));
    seen = emulated.Log(1);
    // After closing, every claim has its release and every detach its attach, so the kernel driver
    // is back where it was.
    EXPECT_EQ(seen.claims, seen.releases);
    EXPECT_EQ(seen.driverDetaches, seen.driverAttaches);
    EXPECT_TRUE(seen.unknownIoctls.empty());
    // Endpoints of a closed device stay valid objects that move nothing.
    std::vector<uint8_t> request = RegisterReadRequest(0, reg::FW_VERSION);
    const UsbTransferResult result = commandOut->Transfer(request);
    EXPECT_EQ(result.failure, UsbFailure::NotOpen);
    EXPECT_EQ(result.length, 0u);
}

TEST_F(LibusbBackendTest, MissingPermissionListsTheInstrumentAndNamesThePermissionWhenOpening) {
    emulated.Plug(Config("KPX-630", "A1B2C3D4"));
    emulated.DenyAccess(1);
    // In force before libusb starts, so no open of the node can profit from root's rights.
    ScopedNoFileAccessOverride asAnyUser;
    Bus();
    // Listed from what the kernel knows of it without opening it.
    EXPECT_THAT(Entries(EnumerateDevices(usb::kKpxInterfaceGuid)), ElementsAre("KPX-630 [A1B2C3D4]"));

    EXPECT_FALSE(OpenSelectedDevice({.serial = "A1B2C3D4", .model = "KPX-630"}));
    // The node ends in 002 because addresses start at 2, the root hub having 1.
    EXPECT_THAT(ErrorLines(),
                ::testing::Contains("Cannot open USB device /dev/bus/usb/001/002: permission denied "
                                    "(LIBUSB_ERROR_ACCESS); this user needs read and write access to the device node"));
    EXPECT_EQ(emulated.Log(1).claims, 0);
}

// ---- transfers ----

TEST_F(LibusbBackendTest, RegisterReadAndFifoWriteThroughTheWholeDeviceLink) {
    SimInstrument& kpx = emulated.Plug(Config("KPX-630", "A1B2C3D4"));
    Bus();
    // Lock, bind, probe on the data pair, ISP mode on the command pair.
    ASSERT_TRUE(OpenSelectedDevice({.serial = "A1B2C3D4", .model = "KPX-630"}));
    EXPECT_TRUE(kpx.InIspMode());
    uint32_t version = 0;
    ASSERT_TRUE(ReadWordRegister(Session().channel.CommandPair(), reg::FW_VERSION, version));
    EXPECT_EQ(version, kpx.PeekRegister(reg::FW_VERSION));
    // Without this check, two registers that both read as zero would pass the comparison above.
    EXPECT_NE(version, 0u);

    // Program 4 KiB of UX flash: the data goes over 0x03 in one FIFO write.
    std::vector<uint8_t> image(4096);
    // The bytes run 3, 10, 17 and so on, wrapping at 256. As 7 is odd, all 256 values occur before
    // the pattern repeats, so a lost or shifted byte shows up in the comparison.
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 7 + 3);
    // Size, address and destination go over the command pair before the data follows on the data
    // pair; they tell the instrument how much to expect and where to put it.
    ASSERT_TRUE(WriteRegister(Session().channel.CommandPair(), reg::ISP_SIZE, static_cast<uint32_t>(image.size())));
    ASSERT_TRUE(WriteRegister(Session().channel.CommandPair(), reg::ISP_ADDR, 0));
    ASSERT_TRUE(WriteRegister(Session().channel.CommandPair(), reg::ISP_STS, isp::kDestUx));
    ASSERT_TRUE(WriteFifoRegister(Session().channel.DataPair(), image));
    EXPECT_EQ(kpx.Isp().received, image.size());
    EXPECT_EQ(kpx.FlashBytes(isp::kDestUx, 0, image.size()), image);
    EXPECT_TRUE(ErrorLines().empty());
}

TEST_F(LibusbBackendTest, ReadTimeOutReportsWhatMovedAndNamesTheLibusbStatus) {
    emulated.Plug(Config("KPX-630", "A1B2C3D4"));
    ASSERT_TRUE(Bind());
    commandIn->SetTimeOutMs(kShortTimeOutMs);
    std::vector<uint8_t> buffer(1024);

    // Nothing asked, nothing to read.
    UsbTransferResult result = commandIn->Transfer(buffer);
    EXPECT_EQ(result.failure, UsbFailure::TimedOut);
    EXPECT_EQ(result.length, 0u);
    EXPECT_STREQ(result.detail, "LIBUSB_ERROR_TIMEOUT");
    // The host itself gave up on the pending URB; the instrument had sent no answer.
    EXPECT_EQ(emulated.Log(1).discards, 1);

    // Part of the data came before the device went quiet.
    emulated.StallInAfter(1, 0x81, 512);
    result = commandIn->Transfer(buffer);
    EXPECT_EQ(result.failure, UsbFailure::TimedOut);
    EXPECT_EQ(result.length, 512u);
    EXPECT_EQ(buffer[0], 0xA5);
    EXPECT_EQ(buffer[511], 0xA5);

    CypressErrorReport("ReceiveReply", result);
    ASSERT_EQ(ErrorLines().size(), 2u);
    EXPECT_THAT(ErrorLines()[0], HasSubstr("LIBUSB_ERROR_TIMEOUT"));

    // The endpoint works on afterwards.
    std::vector<uint8_t> request = RegisterReadRequest(7, reg::FW_VERSION);
    // A fresh exchange shows that the abandoned reads left nothing behind: the reply must carry
    // tns 7 and not leftover 0xA5 bytes. Its 20 bytes do not fill the buffer, which is a normal
    // end and not an error.
    ASSERT_TRUE(commandOut->Transfer(request).Ok());
    commandIn->SetTimeOutMs(devicelink::kBoundEndpointTimeOutMs);
    result = commandIn->Transfer(buffer);
    ASSERT_TRUE(result.Ok()) << result.detail;
    EXPECT_EQ(result.length, 20u);
    EXPECT_EQ(ReadLe32(buffer, 4), 7u);
}

TEST_F(LibusbBackendTest, StalledEndpointIsClearedSoTheTransportsRetryGoesThrough) {
    SimInstrument& kpx = emulated.Plug(Config("KPX-630", "A1B2C3D4"));
    ASSERT_TRUE(Bind());
    // The stall hits the request before the instrument sees it, so repeating it cannot make the
    // instrument act twice. The halt must be cleared first, or the endpoint would go on refusing;
    // ReadWordRegister then succeeds within the one call.
    emulated.StallNext(1, 0x01);
    uint32_t value = 0;
    ASSERT_TRUE(ReadWordRegister(Command(), reg::FW_VERSION, value));
    EXPECT_EQ(value, kpx.PeekRegister(reg::FW_VERSION));
    EXPECT_THAT(emulated.Log(1).clearedHalts, ElementsAre(0x01));
    ASSERT_EQ(ErrorLines().size(), 2u);
    EXPECT_THAT(ErrorLines()[0], HasSubstr("LIBUSB_ERROR_PIPE"));
}

TEST_F(LibusbBackendTest, ReplyLongerThanTheBufferIsAnOverflow) {
    emulated.Plug(Config("KPX-630", "A1B2C3D4"));
    ASSERT_TRUE(Bind());
    std::vector<uint8_t> request = RegisterReadRequest(3, reg::FW_VERSION);
    ASSERT_TRUE(commandOut->Transfer(request).Ok());
    // The reply has 20 bytes and the buffer room for 8. The result reports length 0, so no part of
    // an overflowing reply counts as received.
    std::vector<uint8_t> tooSmall(8);
    const UsbTransferResult result = commandIn->Transfer(tooSmall);
    EXPECT_EQ(result.failure, UsbFailure::Overflow);
    EXPECT_EQ(result.length, 0u);
    EXPECT_STREQ(result.detail, "LIBUSB_ERROR_OVERFLOW");
}

// ---- the port cycle ----

TEST_F(LibusbBackendTest, PortCycleTakesTheInstrumentOffTheBusAndItIsFoundAgainByLabel) {
    SimInstrumentConfig config = Config("KPX-630", "A1B2C3D4");
    // Set after Config, which would otherwise overwrite it. The 1.5 seconds pass on the fixture's
    // clock, so the test controls how long the instrument stays away.
    config.timing.rebootUs = 1'500'000;
    SimInstrument& kpx = emulated.Plug(config);
    const std::string label = "KPX-630 [A1B2C3D4]";
    device = Bus().CreateDevice(usb::kKpxInterfaceGuid);
    ASSERT_TRUE(Take(OpenDeviceByLabel(*device, label)));
    // Kept on purpose beyond the port cycle, to show what a pointer from the earlier opening does
    // in each later state.
    UsbEndpoint* const firstOut = commandOut;
    const std::string firstNode = emulated.DeviceNode(1);

    EXPECT_TRUE(device->CyclePort());
    EXPECT_EQ(emulated.Log(1).resets, 1);
    EXPECT_TRUE(kpx.Rebooting());
    // The handle still open is the earlier appearance's.
    std::vector<uint8_t> request = RegisterReadRequest(1, reg::FW_VERSION);
    // Sync has not run yet, but the handle is already dead and the failure is DeviceGone. Once the
    // device is closed, the same endpoint answers NotOpen instead.
    UsbTransferResult result = firstOut->Transfer(request);
    EXPECT_EQ(result.failure, UsbFailure::DeviceGone);
    EXPECT_STREQ(result.detail, "LIBUSB_ERROR_NO_DEVICE");
    device->Close();

    // The emulated bus follows the instrument only when told to. This call removes it, and the one
    // after the clock has moved brings it back.
    emulated.Sync();
    EXPECT_TRUE(EnumerateDevices(usb::kKpxInterfaceGuid).empty());
    EXPECT_FALSE(Take(OpenDeviceByLabel(*device, label)));

    clock.AdvanceUs(config.timing.rebootUs);
    emulated.Sync();
    EXPECT_NE(emulated.DeviceNode(1), firstNode);
    EXPECT_THAT(Entries(EnumerateDevices(usb::kKpxInterfaceGuid)), ElementsAre(label));
    // The same device object is opened again by label, which still fits although the node's
    // address has changed.
    ASSERT_TRUE(Take(OpenDeviceByLabel(*device, label)));
    uint32_t value = 0;
    EXPECT_TRUE(ReadWordRegister(Command(), reg::FW_VERSION, value));
    EXPECT_EQ(kpx.RebootCount(), 1u);
    // Never through a handle of the earlier appearance.
    EXPECT_EQ(firstOut->Transfer(request).failure, UsbFailure::NotOpen);
}

}  // namespace
