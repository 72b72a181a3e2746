// Recording at the driver seam and replaying a recording as a bus, on the
// simulated bus: the device link's own exchanges, recorded and played back,
// a changed request caught at its exchange, a recording cut short, and the
// line format itself.

#include <gmock/gmock.h>
#include <zlib.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>

#include "base/little_endian.h"
#include "base/wire_protocol.h"
#include "devicelink/device_discovery.h"
#include "devicelink/devicelink_fixture.h"
#include "devicelink/endpoint_binding.h"
#include "devicelink/register_access.h"
#include "devicelink/usbdriver/recording_usb_bus.h"
#include "devicelink/usbdriver/replay_usb_bus.h"
#include "devicelink/usbdriver/simulated_usb_bus.h"
#include "devicelink/usbdriver/usb_record_format.h"
#include "devicelink/usbdriver/usb_status_codes.h"
#include "log/log.h"
#include "support/file_contents.h"

using namespace kpx;
using ::testing::ContainerEq;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

// Binary mode keeps each newline a single byte, and truncation lets a test reuse one path for
// several texts.
void WriteText(const std::string& path, const std::string& text) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    // A last line without a newline still counts as a line, while a newline at the very end adds
    // no empty one.
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    return lines;
}

// What a short session of the device link read back.
struct Session {
    std::vector<std::string> paths;
    std::string name;
    bool bound = false;
    // Stays 0 when the register read fails, because RunSession doesn't look at the result of that
    // read.
    uint32_t version = 0;
    bool wrote = false;
    bool fifo = false;
    bool cycled = false;
};

// The device link's own operations, every kind the seam has: a listing, a
// name request, a device object that binds, a register read, a register
// write, a FIFO write and a port cycle.
Session RunSession(UsbBus& bus, uint32_t ispAddress = 0x10000) {
    // Only a failed binding ends the session early. After that each step runs even if the one
    // before it failed, so the flags show from which exchange on the bus stopped answering.
    Session session;
    // The device link finds its bus through the process, so the bus under test is installed for
    // the length of this call as well as being called directly.
    ScopedProcessUsbBus useBus(bus);
    bus.InterfacePaths(usb::kKpxInterfaceGuid, session.paths);
    char name[usb::kDeviceNameBufferSize] = {};
    if (!session.paths.empty() && bus.RequestDeviceName(session.paths[0], name)) session.name = name;
    std::unique_ptr<UsbDevice> device = bus.CreateDevice(usb::kKpxInterfaceGuid);
    const std::optional<EndpointBinding> binding = BindEndpoints(*device, 0);
    session.bound = binding.has_value();
    if (!binding) return session;
    ReadWordRegister(binding->CommandPair(), reg::FW_VERSION, session.version);
    // The address is the one value a caller can vary, which lets a test change the payload of a
    // single request and leave the others as recorded.
    session.wrote = WriteRegister(binding->CommandPair(), reg::ISP_ADDR, ispAddress);
    const std::vector<uint8_t> data(64, 0x5A);
    // Sixteen bytes of request words and 64 of data make the 80-byte transfer that the
    // cut-recording test looks for in the log.
    session.fifo = WriteFifoRegister(binding->DataPair(), data);
    session.cycled = device->CyclePort();
    // Close and the end of the object are separate events on the bus: the second one happens when
    // the unique_ptr goes out of scope at the return, still before useBus is released.
    device->Close();
    return session;
}

class UsbRecordingTest : public DeviceLinkTest {
protected:
    UsbRecordingTest() {
        SimInstrumentConfig config = DefaultInstrumentConfig("KPX-630", "A1B2C3D4");
        config.timing = SimTiming::ZeroLatency();
        sim.AddInstrument(config);
        recording = runtimeDir + "/session.kpxusb";
    }

    // Records RunSession on the simulated bus and resets the device link for
    // the next run.
    Session Record() {
        std::string error;
        std::unique_ptr<UsbBus> recorder = StartUsbRecording(sim, recording, error);
        EXPECT_TRUE(recorder) << error;
        const Session session = RunSession(*recorder);
        // The session used up numbers 0, 1 and 2 for its read, write and FIFO requests. Starting
        // at 0 again lets a replay send the very bytes that were recorded, which the test of a
        // changed request relies on when it builds its expected text.
        SetTransactionNumberForTest(0);
        ResetBoundDeviceForTest();
        return session;
    }

    bool Load(ReplayUsbBus& replay, const std::string& path) {
        std::string error;
        const bool loaded = replay.Load(path, error);
        // The expectation puts the loader's reason into the test output; the returned value lets
        // the caller stop with an ASSERT.
        EXPECT_TRUE(loaded) << error;
        return loaded;
    }

    // The line of the recording for the request whose bytes contain `tail`.
    UsbRecordEntry RecordedRequest(uint32_t tag, uint32_t address) {
        // Finds the first OUT transfer with this tag in its first word and this address at
        // wire::kAddressAt. Lines that don't parse as an entry, such as the header, are passed
        // over, and requests under 16 bytes are skipped so that both words can be read.
        for (const std::string& line : Lines(FileText(recording))) {
            UsbRecordEntry entry;
            std::string error;
            if (!ParseUsbRecordLine(line, entry, error) || entry.op != UsbRecordOp::Transfer || entry.IsIn() ||
                entry.bytes.size() < 16)
                continue;
            if (ReadLe32(entry.bytes, 0) == tag && ReadLe32(entry.bytes, wire::kAddressAt) == address) return entry;
        }
        // A fatal ASSERT can't be used in a function that returns a value, so the test is marked
        // as failed and goes on with an empty entry.
        ADD_FAILURE() << "no such request recorded";
        return {};
    }

    SimulatedUsbBus sim;
    std::string recording;
};

TEST_F(UsbRecordingTest, EveryOperationOfTheSeamIsRecordedAsOneLine) {
    const Session recorded = Record();
    ASSERT_TRUE(recorded.bound && recorded.wrote && recorded.fifo && recorded.cycled);

    const std::vector<std::string> lines = Lines(FileText(recording));
    ASSERT_FALSE(lines.empty());
    int version = 0;
    std::string bus;
    EXPECT_TRUE(ParseUsbRecordHeader(lines[0], version, bus)) << lines[0];
    EXPECT_EQ(bus, "simulated: KPX-630 A1B2C3D4");
    std::vector<std::string> operations;
    uint64_t index = 0;
    for (size_t i = 1; i < lines.size(); ++i) {
        UsbRecordEntry entry;
        std::string error;
        ASSERT_TRUE(ParseUsbRecordLine(lines[i], entry, error)) << lines[i] << ": " << error;
        // Entries are numbered from 1 without gaps, so an entry's index is also its position in
        // lines.
        EXPECT_EQ(entry.index, ++index);
        // Writing the parsed entry again must give the same text, which shows that parsing loses
        // no field.
        EXPECT_EQ(UsbRecordLine(entry), lines[i]);
        // Skips the index and the time, then keeps twelve characters. In "5 13 name p fail" the
        // second blank is at 4, so the piece starts at 5 with "name". The time is left out because
        // it isn't what this test is about.
        operations.push_back(lines[i].substr(lines[i].find(' ', lines[i].find(' ') + 1) + 1, 12));
    }
    // paths, name, create (which opens the first device), the open of the
    // binding, read (OUT, IN), write (OUT, IN), FIFO write on the data
    // endpoints (OUT, IN), the port cycle, close, and the end of the object.
    EXPECT_THAT(operations,
                ElementsAre(HasSubstr("paths"), HasSubstr("name"), HasSubstr("create"), HasSubstr("open d1"),
                            HasSubstr("out d1 01"), HasSubstr("in d1 81"), HasSubstr("out d1 01"),
                            HasSubstr("in d1 81"), HasSubstr("out d1 03"), HasSubstr("in d1 83"), HasSubstr("cycle d1"),
                            HasSubstr("close d1"), HasSubstr("drop d1")));
    // Entry 4 is the open made for the binding, after the listing, the name request and the
    // create. Its line has to carry all that a replay needs to present the device: names,
    // descriptor bytes and endpoint addresses.
    EXPECT_THAT(lines[4], HasSubstr(" open d1 0 open KPX-630 A1B2C3D4 12010003"));
    EXPECT_THAT(lines[4], HasSubstr(" -,01,81,03,83 81 01"));
}

TEST_F(UsbRecordingTest, AReplayAnswersAsTheRecordedInstrumentDid) {
    const Session recorded = Record();
    ReplayUsbBus replay;
    ASSERT_TRUE(Load(replay, recording));
    // Another starting transaction number: the number is compared as a
    // field, and the replies carry the program's own numbers.
    SetTransactionNumberForTest(1000);
    // The read now carries 1000 where the recording has 0, and the write 1001 where it has 1. The
    // step from one number to the next is unchanged, so this is no difference.
    const Session replayed = RunSession(replay);

    EXPECT_EQ(replayed.paths, recorded.paths);
    EXPECT_EQ(replayed.name, "KPX-630");
    EXPECT_TRUE(replayed.bound && replayed.wrote && replayed.fifo && replayed.cycled);
    EXPECT_EQ(replayed.version, recorded.version);
    EXPECT_FALSE(replay.Diverged());
    EXPECT_FALSE(replay.Exhausted());
    // Equal counts show that the replay was used up to its last entry, the end of the device
    // object. RunSession has already destroyed its device by now, so that entry has been played.
    EXPECT_EQ(replay.PlayedCount(), replay.RecordedCount());
    EXPECT_TRUE(replay.IsSimulated());
    EXPECT_THAT(replay.Description(), HasSubstr("(recorded on simulated: KPX-630 A1B2C3D4)"));
}

TEST_F(UsbRecordingTest, AChangedRequestFailsAtItsExchangeWithBothByteStrings) {
    Record();
    // The recorded entry supplies both the exchange number and the bytes that the expected log
    // lines are built from.
    const UsbRecordEntry write = RecordedRequest(wire::kTagRegisterWrite, reg::ISP_ADDR);
    ReplayUsbBus replay;
    ASSERT_TRUE(Load(replay, recording));
    log.Clear();
    const uint64_t before = clock.NowUs();
    const Session replayed = RunSession(replay, 0x20000);

    EXPECT_TRUE(replayed.bound);
    EXPECT_FALSE(replayed.wrote);
    // The FIFO write and the port cycle are the same as recorded, yet they fail too: after the
    // first difference the replay doesn't pick up the recording again.
    EXPECT_FALSE(replayed.fifo);
    EXPECT_FALSE(replayed.cycled);
    EXPECT_TRUE(replay.Diverged());
    const std::string index = std::to_string(write.index);
    // Request words: tag, tns, address, count, value; the value is at 16.
    EXPECT_TRUE(log.Contains("USB replay: exchange " + index +
                             " differs from the recording: out d1 01 20, 20 bytes, "
                             "first different byte 18 (recorded: 20 bytes)"))
        << ::testing::PrintToString(log.Texts());
    EXPECT_TRUE(log.Contains("USB replay: exchange " + index +
                             " expected from byte 0: " + RecordHex(write.bytes.data(), 16) + "00000100"));
    // The request sent is the recorded one with only the value replaced. That includes the
    // transaction number, which is the same because Record set the counter back to 0.
    std::vector<uint8_t> actual = write.bytes;
    WriteLe32(actual, wire::kPayloadAt, 0x20000);
    EXPECT_TRUE(log.Contains("USB replay: exchange " + index +
                             " actual from byte 0: " + RecordHex(actual.data(), actual.size())));
    for (const CapturedLogLine& line : log.Lines()) {
        // rfind with position 0 can match only at the start, so this tests for a prefix; lines
        // from other sources may have other levels.
        if (line.text.rfind("USB replay:", 0) == 0) {
            EXPECT_EQ(line.level, kLogError) << line.text;
        }
    }
    // From there on the instrument is silent: transfers take their time-out.
    EXPECT_GE(clock.NowUs() - before, 500'000u);
}

TEST_F(UsbRecordingTest, ATransactionNumberOutOfStepIsADifference) {
    Record();
    ReplayUsbBus replay;
    ASSERT_TRUE(Load(replay, recording));
    // The opening steps of RunSession are repeated by hand, in the recorded order, so that a
    // number can be taken between the read and the write.
    ScopedProcessUsbBus useBus(replay);
    std::vector<std::string> paths;
    replay.InterfacePaths(usb::kKpxInterfaceGuid, paths);
    char name[usb::kDeviceNameBufferSize];
    replay.RequestDeviceName(paths.at(0), name);
    std::unique_ptr<UsbDevice> device = replay.CreateDevice(usb::kKpxInterfaceGuid);
    const std::optional<EndpointBinding> binding = BindEndpoints(*device, 0);
    ASSERT_TRUE(binding);
    uint32_t value = 0;
    ASSERT_TRUE(ReadWordRegister(binding->CommandPair(), reg::FW_VERSION, value));
    // The program skips a number it did not skip when recorded.
    TakeTransactionNumber();
    log.Clear();
    // The read used number 0 and the skipped one was 1, so the write carries 2 where the
    // recording's order calls for 1. The request is otherwise the same as exchange 7, so the
    // number alone causes the failure.
    EXPECT_FALSE(WriteRegister(binding->CommandPair(), reg::ISP_ADDR, 0x10000));
    EXPECT_TRUE(replay.Diverged());
    EXPECT_TRUE(
        log.Contains("USB replay: exchange 7 differs from the recording: out d1 01 20 carries transaction "
                     "number 2, the recording's order wants 1 (recorded 1)"))
        << ::testing::PrintToString(log.Texts());
}

TEST_F(UsbRecordingTest, ARecordingCutInsideALineReplaysUpToItsLastWholeLine) {
    Record();
    // A run killed while writing the FIFO request: the line is half there.
    const UsbRecordEntry fifo = RecordedRequest(wire::kTagFifoWrite, reg::FIFO_WR);
    const std::string text = FileText(recording);
    // The newline in front and the blank behind tie the match to a whole index at the start of a
    // line; a bare "9" could match inside other numbers or data.
    const size_t line = text.find("\n" + std::to_string(fifo.index) + " ");
    ASSERT_NE(line, std::string::npos);
    // Keeps the newline and the first 39 characters of the entry. Its 80 data bytes alone take 160
    // hex digits, so the entry can't be complete.
    WriteText(recording, text.substr(0, line + 40));

    ReplayUsbBus replay;
    ASSERT_TRUE(Load(replay, recording));
    log.Clear();
    const Session replayed = RunSession(replay);
    EXPECT_TRUE(replayed.bound && replayed.wrote);
    EXPECT_FALSE(replayed.fifo);
    // Running out of recording is reported as exhausted, not as a difference: each request that
    // was compared did match.
    EXPECT_FALSE(replay.Diverged());
    EXPECT_TRUE(replay.Exhausted());
    EXPECT_EQ(replay.PlayedCount(), replay.RecordedCount());
    // The last whole entry is the one before the FIFO request, the reply to the register write.
    EXPECT_TRUE(log.Contains("USB replay: the recording " + recording + " ends after exchange " +
                             std::to_string(fifo.index - 1) + "; the program asked for more: out d1 03 80"))
        << ::testing::PrintToString(log.Texts());
}

TEST_F(UsbRecordingTest, ACompressedRecordingReplaysAsThePlainOne) {
    const Session recorded = Record();
    const std::string compressed = recording + ".gz";
    gzFile file = gzopen(compressed.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    const std::string text = FileText(recording);
    ASSERT_EQ(gzwrite(file, text.data(), static_cast<unsigned>(text.size())), static_cast<int>(text.size()));
    // gzclose writes out the data still buffered and the gzip trailer, so it has to come before
    // the load.
    gzclose(file);

    ReplayUsbBus replay;
    ASSERT_TRUE(Load(replay, compressed));
    const Session replayed = RunSession(replay);
    EXPECT_EQ(replayed.version, recorded.version);
    EXPECT_TRUE(replayed.cycled);
    EXPECT_FALSE(replay.Diverged());
}

TEST_F(UsbRecordingTest, AFailedTransferLeavesItsErrnoThroughTheRecorder) {
    std::string error;
    std::unique_ptr<UsbBus> recorder = StartUsbRecording(sim, recording, error);
    ASSERT_TRUE(recorder) << error;
    std::unique_ptr<UsbDevice> device = recorder->CreateDevice(usb::kKpxInterfaceGuid);
    // The endpoint is fetched while the device is open and used after Close, which gives a failure
    // without needing a fault in the simulated instrument.
    UsbEndpoint* out = device->BulkOutEndpoint();
    ASSERT_NE(out, nullptr);
    device->Close();
    uint8_t bytes[4] = {};
    // Cleared first, so that the value checked below must come from this transfer. The recorder
    // writes its line to the file around the same call, and that must not change the errno the
    // caller sees.
    errno = 0;
    EXPECT_EQ(out->Transfer(bytes).failure, UsbFailure::NotOpen);
    EXPECT_EQ(errno, CodesOf(UsbFailure::NotOpen).errnoValue);
    // The file is read while the recorder is still alive, so the line has to reach the file
    // without waiting for the recorder's end. The request bytes are recorded even though none were
    // moved.
    EXPECT_THAT(FileText(recording), HasSubstr(" out d1 01 4 1000 not-open 0 - 00000000\n"));
}

struct BrokenRecording {
    const char* text;
    // The part of the message that follows the path; the test puts the path in front.
    const char* error;
};

TEST_F(UsbRecordingTest, ABrokenRecordingIsRefusedWithItsLine) {
    const BrokenRecording cases[] = {
        {"", ": not a USB recording (no header line)"},
        {"hello\n", ": not a USB recording (line 1)"},
        {"kpx-usb-record 2 x y\n", ": a USB recording of format version 2; this program reads version 1"},
        {"kpx-usb-record 1 bus 2026-01-01T00:00:00Z\n1 0 count d1 1\n2 5 count d1\n3 6 count d1 1\n",
         ", line 3: count: expected device and count"},
        {"kpx-usb-record 1 bus 2026-01-01T00:00:00Z\n1 0 in d1 81 16 500 ok 4 - 00\n2 1 count d1 0\n",
         ", line 2: the bytes do not match the lengths"},
        {"kpx-usb-record 1 bus 2026-01-01T00:00:00Z\n1 0 out d1 81 4 500 ok 4 - 00000000\n2 1 count d1 0\n",
         ", line 2: the direction does not match the endpoint"},
    };
    for (const BrokenRecording& c : cases) {
        const std::string path = runtimeDir + "/broken.kpxusb";
        WriteText(path, c.text);
        ReplayUsbBus replay;
        std::string error;
        EXPECT_FALSE(replay.Load(path, error)) << c.text;
        EXPECT_EQ(error, path + c.error) << c.text;
    }
    ReplayUsbBus replay;
    std::string error;
    EXPECT_FALSE(replay.Load(runtimeDir + "/absent.kpxusb", error));
    EXPECT_THAT(error, HasSubstr("cannot read the USB recording"));
}

TEST(UsbRecordFormatTest, EveryKindOfLineReadsBackAsWritten) {
    const char* const lines[] = {
        "1 0 paths {8D3F2A61-4C7E-4B19-9A05-E26B7C1D4F90} ok \\\\?\\usb#vid_7e5d&pid_0300#A1B2C3D4#{8d3f}",
        "2 10 paths x ok",
        "3 11 paths x fail",
        "4 12 name \\\\?\\usb#x ok KPX%20630%25",
        "5 13 name p fail",
        "6 14 create d1 {guid} open % %E9%uD800 - % - -",
        "7 15 create d2 {guid} closed",
        "8 16 count d1 3",
        "9 17 open d1 2 open KPX-630 A1B2C3D4 12010003000000095D7E0003000101020301 -,01,81 81 01",
        "10 18 close d1",
        "11 19 drop d1",
        "12 20 cycle d1 ok",
        "13 21 cycle d1 fail",
        "14 22 out d1 01 4 500 ok 4 - 0B54570B",
        "15 23 in d1 81 20 500 timed-out 2 LIBUSB_ERROR_TIMEOUT 0B43",
        "16 24 in d1 83 4096 0 gone 0 - -",
    };
    for (const char* line : lines) {
        UsbRecordEntry entry;
        std::string error;
        ASSERT_TRUE(ParseUsbRecordLine(line, entry, error)) << line << ": " << error;
        // The comparison is with the literal itself, so there is just one accepted spelling for
        // each entry: number format, case of hex digits and escapes included.
        EXPECT_EQ(UsbRecordLine(entry), line);
    }
}

TEST(UsbRecordFormatTest, TextsKeepEveryUnitAndNeverABlank) {
    // The last two are built with a count: a lone surrogate isn't valid in a literal, and a text
    // made from a literal would end at the zero unit.
    const std::u16string texts[] = {
        u"", u"KPX-630", u"a b", u"100%", u"\u00e9\u4e2d", std::u16string(1, 0xD800), std::u16string(1, 0)};
    for (const std::u16string& text : texts) {
        const std::string field = EscapeRecordText(text);
        // Blanks separate the fields of a line, so one inside a text would shift the fields after
        // it. For the same reason an empty text must still write something.
        EXPECT_EQ(field.find(' '), std::string::npos);
        EXPECT_FALSE(field.empty());
        std::u16string back;
        ASSERT_TRUE(UnescapeRecordText(field, back)) << field;
        EXPECT_EQ(back, text) << field;
    }
    EXPECT_EQ(EscapeRecordBytes("a b%\xff"), "a%20b%25%FF");
    std::string bytes;
    // %u0100 is a unit above 255, which doesn't fit in a byte, and %2 ends before its second hex
    // digit.
    EXPECT_FALSE(UnescapeRecordBytes("%u0100", bytes));
    EXPECT_FALSE(UnescapeRecordBytes("%2", bytes));
}

}  // namespace
