// The stored recording of a whole KPX-630 job over libusb (stand-in images,
// made by scripts/record-job-fixture.sh) replayed as a bus: as it is, it
// brings the job to the recorded log and outcome; with one request changed,
// on either side, the replay stops at that request's exchange and the job
// fails through its own error handling.

#include <gmock/gmock.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "base/little_endian.h"
#include "base/wire_protocol.h"
#include "devicelink/cypress_report.h"
#include "devicelink/transaction_number.h"
#include "devicelink/usbdriver/replay_usb_bus.h"
#include "devicelink/usbdriver/usb_record_format.h"
#include "log/log.h"
#include "log/log_capture.h"
#include "session/wizard_session.h"
#include "stand_in_job.h"
#include "support/file_contents.h"

using namespace kpx;
using ::testing::HasSubstr;

namespace {

// The stored recording is gzip-compressed. Replay hands this path straight to ReplayUsbBus::Load,
// while RecordingLines unpacks the file itself to get at single lines.
const std::string kRecording = std::string(KPX_TEST_DATA_DIR) + "/kpx630-job.kpxusb.gz";
const std::string kJobLog = std::string(KPX_TEST_DATA_DIR) + "/kpx630-job.log";

// Unpacks the whole recording in 64 KiB chunks, then splits it at newlines. A file that can't be
// opened gives an empty vector, so a caller has to tell that apart from a recording without
// requests. A read error ends the loop just as the end of the file does, and the text read up to
// then is kept.
std::vector<std::string> RecordingLines() {
    std::string text;
    gzFile file = gzopen(kRecording.c_str(), "rb");
    if (!file) return {};
    char chunk[65536];
    int read = 0;
    while ((read = gzread(file, chunk, sizeof chunk)) > 0) text.append(chunk, static_cast<size_t>(read));
    gzclose(file);
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    return lines;
}

// The requests of the recording, with their line numbers.
struct RecordedRequest {
    // Zero-based position in the vector from RecordingLines, so an edited entry can be put back in
    // the same place. It is not the exchange number, which is entry.index.
    size_t line;
    UsbRecordEntry entry;
};

std::vector<RecordedRequest> Requests(const std::vector<std::string>& lines) {
    std::vector<RecordedRequest> requests;
    for (size_t i = 1; i < lines.size(); ++i) {
        UsbRecordEntry entry;
        std::string error;
        if (ParseUsbRecordLine(lines[i], entry, error) && entry.op == UsbRecordOp::Transfer && !entry.IsIn() &&
            entry.bytes.size() >= wire::kHeaderBytes)
            requests.push_back({i, entry});
    }
    return requests;
}

class RecordedJobTest : public StandInJobTest {
protected:
    // Each test has its own folder: ctest runs the tests of this suite side by side.
    RecordedJobTest() {
        const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
        folder_ = std::filesystem::path(testing::TempDir()) / "recorded-job" / test->name();
    }
    // The session is reset while the process bus is still set, as its device came from that bus.
    // The error_code overload keeps remove_all from throwing in a destructor.
    ~RecordedJobTest() override {
        ResetSession();
        SetProcessUsbBus(nullptr);
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

    // The job on a replay of path.
    StandInJobRun Replay(const std::string& path, ReplayUsbBus& replay) {
        // The caller owns the replay bus, so its counters can still be checked after the job.
        // Loading is checked with EXPECT because ASSERT can't be used in a function that returns a
        // value; the job therefore runs even after a failed load. The session is reset before
        // useBus goes out of scope.
        std::string error;
        EXPECT_TRUE(replay.Load(path, error)) << error;
        ScopedProcessUsbBus useBus(replay);
        StandInJobRun run = RunJob();
        ResetSession();
        return run;
    }

    // Writes plain, uncompressed text. The file name is fixed within the test's folder, so each
    // call replaces the file of the one before.
    std::string WriteLines(const std::vector<std::string>& lines) {
        std::filesystem::create_directories(folder_);
        const std::string path = (folder_ / "changed.kpxusb").string();
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        for (const std::string& line : lines) file << line << '\n';
        return path;
    }

    // Every request before the exchange was played, and the exchange is
    // named with both byte strings, which differ.
    void ExpectStoppedAt(const ReplayUsbBus& replay, const ScopedLogCapture& log, uint64_t index,
                         const std::vector<std::string>& lines) {
        EXPECT_TRUE(replay.Diverged());
        // Counts the recorded entries numbered below the stopping exchange, to compare with
        // PlayedCount. Close and Drop entries are left out of the count.
        size_t before = 0;
        for (size_t i = 1; i < lines.size(); ++i) {
            UsbRecordEntry entry;
            std::string error;
            if (ParseUsbRecordLine(lines[i], entry, error) && entry.index < index && entry.op != UsbRecordOp::Close &&
                entry.op != UsbRecordOp::Drop)
                ++before;
        }
        EXPECT_EQ(replay.PlayedCount(), before);
        // The space after the number matters: without it, exchange 12 would also match the lines
        // of exchange 120.
        const std::string prefix = "USB replay: exchange " + std::to_string(index) + " ";
        std::string expected;
        std::string actual;
        for (const CapturedLogLine& line : log.Lines()) {
            if (line.text.rfind(prefix + "expected from byte ", 0) == 0) expected = line.text;
            if (line.text.rfind(prefix + "actual from byte ", 0) == 0) actual = line.text;
        }
        bool named = false;
        for (const std::string& text : log.Texts())
            named = named || text.rfind(prefix + "differs from the recording", 0) == 0;
        EXPECT_TRUE(named) << ::testing::PrintToString(log.Texts());
        EXPECT_FALSE(expected.empty()) << ::testing::PrintToString(log.Texts());
        EXPECT_FALSE(actual.empty());
        // Compares from the first ": " on. The text before it says "expected" or "actual" and
        // would make the two lines differ even if their bytes were equal.
        EXPECT_NE(expected.substr(expected.find(": ")), actual.substr(actual.find(": ")));
    }

private:
    std::filesystem::path folder_;
};

TEST_F(RecordedJobTest, TheStoredRecordingReplaysToTheRecordedLogAndOutcome) {
    ReplayUsbBus replay;
    ScopedLogCapture log;
    const StandInJobRun run = Replay(kRecording, replay);

    EXPECT_FALSE(replay.Diverged());
    EXPECT_FALSE(replay.Exhausted());
    // A job that gave up early could also leave the replay neither diverged nor exhausted; equal
    // counts show that the recording was played to its end.
    EXPECT_EQ(replay.PlayedCount(), replay.RecordedCount());
    EXPECT_THAT(run.planned, ::testing::ElementsAre("UX", "UF", "BF", "MC"));
    EXPECT_EQ(run.jobError, "");
    EXPECT_EQ(run.log, FileText(kJobLog));
    EXPECT_THAT(run.log, HasSubstr("Completed in "));
    EXPECT_TRUE(run.reportRead) << run.report;
    for (const CapturedLogLine& line : log.Lines()) EXPECT_NE(line.level, kLogError) << line.text;
}

// The tag and address select the first matching request that is long enough to hold the byte at
// offset.
struct RecordingEdit {
    const char* what;
    uint32_t tag;
    uint32_t address;
    size_t offset;  // of the byte changed in the recorded request
};

// The program is unchanged; the recording says it asked for something else.
TEST_F(RecordedJobTest, ARequestThatDiffersFromTheRecordingStopsTheJobAtItsExchange) {
    const RecordingEdit edits[] = {
        {"another flash address", wire::kTagRegisterWrite, reg::ISP_ADDR, wire::kPayloadAt + 2},
        {"another destination", wire::kTagRegisterWrite, reg::ISP_STS, wire::kPayloadAt},
        {"another register read", wire::kTagRegisterRead, reg::BF_VERSION, wire::kAddressAt},
        {"one byte of image data", wire::kTagFifoWrite, reg::FIFO_WR, wire::kPayloadAt + 300},
    };
    const std::vector<std::string> lines = RecordingLines();
    ASSERT_FALSE(lines.empty()) << kRecording;
    const std::vector<RecordedRequest> requests = Requests(lines);
    for (const RecordingEdit& edit : edits) {
        SCOPED_TRACE(edit.what);
        const RecordedRequest* target = nullptr;
        for (const RecordedRequest& request : requests) {
            // Matching uses the unedited requests, so an edit to the address field itself still
            // finds its target. The size test also guards the indexing below: the image data edit
            // needs a request of more than kPayloadAt + 300 bytes.
            if (ReadLe32(request.entry.bytes, wire::kTagAt) == edit.tag &&
                ReadLe32(request.entry.bytes, wire::kAddressAt) == edit.address &&
                request.entry.bytes.size() > edit.offset) {
                target = &request;
                break;
            }
        }
        ASSERT_NE(target, nullptr);
        UsbRecordEntry changed = target->entry;
        // Flipping one bit always gives a different value, 0x00 to 0x01 or 0x01 to 0x00, and
        // leaves the request's length and index as they were.
        changed.bytes[edit.offset] ^= 0x01;
        // A new copy for each edit, so every replay has exactly one changed request.
        std::vector<std::string> edited = lines;
        edited[target->line] = UsbRecordLine(changed);

        ReplayUsbBus replay;
        ScopedLogCapture log;
        const StandInJobRun run = Replay(WriteLines(edited), replay);
        EXPECT_NE(run.jobError, "") << run.log;
        // The unedited lines serve here, since the edit moved no exchange and changed no index.
        ExpectStoppedAt(replay, log, target->entry.index, lines);
        // The next pass has to start its job from the same state as this one. Replay has already
        // reset the session; the images, transaction numbers and bound device are left to reset
        // here.
        ResetImageTable();
        SetTransactionNumberForTest(0);
        ResetBoundDeviceForTest();
    }
}

// The recording is unchanged; the program writes one other byte of image.
TEST_F(RecordedJobTest, OneChangedImageByteStopsTheJobAtTheFifoWriteThatCarriesIt) {
    // Changed before the job runs, so that the job picks up the altered image. One bit differs, in
    // the byte at offset 32768.
    Bitstream()[0x8000] ^= 0x40;
    ReplayUsbBus replay;
    ScopedLogCapture log;
    const StandInJobRun run = Replay(kRecording, replay);
    EXPECT_NE(run.jobError, "") << run.log;

    // The exchange named is a FIFO write of the recording.
    const std::vector<std::string> lines = RecordingLines();
    // Zero stands for "no exchange named" and fails the assertion below. If several log lines
    // yield a number, the last one counts.
    uint64_t index = 0;
    for (const std::string& text : log.Texts()) {
        unsigned long long named = 0;
        if (std::sscanf(text.c_str(), "USB replay: exchange %llu differs", &named) == 1) index = named;
    }
    ASSERT_NE(index, 0u) << ::testing::PrintToString(log.Texts());
    // Stays false if the index belongs to something other than an outgoing request, or if the
    // recording couldn't be read.
    bool isFifoWrite = false;
    for (const RecordedRequest& request : Requests(lines)) {
        if (request.entry.index == index)
            isFifoWrite = ReadLe32(request.entry.bytes, wire::kTagAt) == wire::kTagFifoWrite;
    }
    EXPECT_TRUE(isFifoWrite) << index;
    ExpectStoppedAt(replay, log, index, lines);
}

}  // namespace
