// A whole KPX-630 job recorded through the libusb backend on the emulated
// bus, then replayed: the replay bus must bring the same job to the same
// outcome with every log line the same, the job's and the diagnostic log's.
//
// With KPX_KEEP_JOB_RECORDING=DIR the recording and the job's log are also
// copied to DIR (scripts/record-job-fixture.sh makes the stored fixture of
// recorded_job_test this way).

#include <gmock/gmock.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "devicelink/cypress_report.h"
#include "devicelink/transaction_number.h"
#include "devicelink/usbdriver/libusb_usb_bus.h"
#include "devicelink/usbdriver/recording_usb_bus.h"
#include "devicelink/usbdriver/replay_usb_bus.h"
#include "emulated_usb_bus.h"
#include "firmware/image_table.h"
#include "log/log_capture.h"
#include "session/wizard_session.h"
#include "stand_in_job.h"

namespace {

class LibusbRecordingTest : public StandInJobTest {
protected:
    ~LibusbRecordingTest() override {
        ResetSession();
        SetProcessUsbBus(nullptr);
    }
};

TEST_F(LibusbRecordingTest, AJobRecordedOverLibusbReplaysWithTheSameLogAndOutcome) {
    const std::string recording = std::filesystem::temp_directory_path() / "kpx630-job-XXXXXX";
    std::string path = recording;
    const int fd = mkstemp(path.data());
    ASSERT_GE(fd, 0);
    close(fd);

    StandInJobRun recorded;
    std::vector<std::string> recordedLog;
    {
        SimInstrumentConfig config = DefaultInstrumentConfig("KPX-630", "A1B2C3D4");
        config.timing = SimTiming::ZeroLatency();
        config.timing.rebootUs = 1'500'000;
        EmulatedUsbBus emulated;
        SimInstrument& kpx = emulated.Plug(config);
        LibusbUsbBus libusb;
        std::string error;
        std::unique_ptr<UsbBus> recorder = StartUsbRecording(libusb, path, error);
        ASSERT_TRUE(recorder) << error;
        ScopedProcessUsbBus useBus(*recorder);
        ScopedLogCapture log;
        recorded = RunJob([&emulated] { emulated.Sync(); });
        recordedLog = log.Texts();
        ResetSession();
        EXPECT_EQ(kpx.RebootCount(), 3u);
    }
    ASSERT_EQ(recorded.jobError, "") << recorded.log;
    ASSERT_TRUE(recorded.reportRead) << recorded.report;

    // A fresh start: the same time, transaction numbers, session and images.
    VirtualClock replayClock{kStartUs};
    ScopedProcessClock useReplayClock(replayClock);
    SetTransactionNumberForTest(0);
    ResetBoundDeviceForTest();
    ResetImageTable();
    ReplayUsbBus replay;
    std::string error;
    ASSERT_TRUE(replay.Load(path, error)) << error;
    ScopedProcessUsbBus useBus(replay);
    ScopedLogCapture log;
    const StandInJobRun replayed = RunJob();
    ResetSession();

    EXPECT_FALSE(replay.Diverged());
    EXPECT_FALSE(replay.Exhausted());
    EXPECT_EQ(replay.PlayedCount(), replay.RecordedCount());
    EXPECT_EQ(replayed.jobError, recorded.jobError);
    EXPECT_EQ(replayed.planned, recorded.planned);
    EXPECT_EQ(replayed.log, recorded.log);
    EXPECT_EQ(replayed.asked, recorded.asked);
    EXPECT_EQ(replayed.report, recorded.report);
    EXPECT_EQ(log.Texts(), recordedLog);
    EXPECT_EQ(replayClock.NowUs(), clock.NowUs());

    if (const char* keep = std::getenv("KPX_KEEP_JOB_RECORDING"); keep && *keep) {
        std::filesystem::copy_file(path, std::filesystem::path(keep) / "kpx630-job.kpxusb",
                                   std::filesystem::copy_options::overwrite_existing);
        std::ofstream(std::filesystem::path(keep) / "kpx630-job.log", std::ios::binary) << recorded.log;
    }
    std::filesystem::remove(path);
}

}  // namespace
