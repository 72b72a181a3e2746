// The job's own rules: rows in order, FPGA images, stops, the power cycle's
// questions, and StartJob.

#include <algorithm>

#include "base/wire_protocol.h"
#include "devicelink/auto_lock.h"
#include "engine/update_job.h"
#include "engine_sim_fixture.h"
#include "firmware/image_table.h"
#include "session/wizard_session.h"

using namespace kpx;

namespace {

// Gives the job tests a KPX-630 that is open and planned, so that each test only has to change
// slots, check rows and run the job.
class UpdateJobTest : public EngineSimTest {
protected:
    // The reference stays usable for setting faults and reading back what was written. The job
    // writes BF at the negated fpgaBase, modulo 2^32: the default 0xFC000000 gives 0x04000000.
    SimInstrument& Open630(uint32_t fpgaBase = 0xFC000000, const std::string& serial = "A1B2C3D4") {
        SimInstrumentConfig config = Instrument("KPX-630", serial);
        config.timing = SimTiming::ZeroLatency();
        // Only the restart takes time here, 1.5 seconds; a test that cycles the power itself has
        // to wait longer than that.
        config.timing.rebootUs = 1'500'000;
        config.installed.fpgaBase = fpgaBase;
        SimInstrument& kpx = Add(config);
        // Not an ASSERT, since those can only be used in functions that return void.
        EXPECT_TRUE(LoadAndOpen(config));
        Plan();
        return kpx;
    }
    // The slot must exist in the session's table, because the result of the lookup is dereferenced
    // unchecked.
    ImageSlot& Slot(uint32_t resource) { return *FindImageSlot(Session().images, resource); }
    // Durations are masked as #, so whole logs can be compared.
    std::string Log() const { return MaskedJobSeconds(frontEnd.reporter.Log()); }
};

TEST_F(UpdateJobTest, FpgaImageBelow64KiBIsSkippedWithTheWarningAndTheJobReportsIt) {
    SimInstrument& kpx = Open630();
    // One byte under the limit of 65536; the next test covers the limit itself.
    const std::vector<uint8_t> small(65535, 0x11);
    SetBorrowedData(Slot(firmware::kBfResource), small);
    CheckOnly({"BF"});
    ASSERT_TRUE(RunJob());
    ASSERT_EQ(prompter.asked.size(), 1u);
    EXPECT_EQ(prompter.asked[0].caption, "Warning");
    EXPECT_EQ(prompter.asked[0].text, "FPGA image size 65535 is less than 64K, skipping.");
    EXPECT_EQ(prompter.asked[0].icon, PromptIcon::Error);
    EXPECT_TRUE(kpx.Operations().empty());
    EXPECT_EQ(kpx.RebootCount(), 0u) << "no power cycle for a skipped part";
    // The address line is there because the address is worked out before the size is looked at. No
    // erase or write line may follow it.
    EXPECT_EQ(Log(), "Part BF ->" + SlotText(Slot(firmware::kBfResource)) +
                         "\r\n--- address 4000000\r\nCompleted in # seconds\r\n");
    // Nothing was written although the module was chosen: not a success.
    EXPECT_EQ(Session().jobError, "FPGA image size 65535 is less than 64K, skipping.");
}

// The image is just as long as the header area, so the body consists of nothing but 0xFF and all
// the real content arrives with the header.
TEST_F(UpdateJobTest, FpgaImageOfExactly64KiBIsWrittenAsBodyThenHeader) {
    SimInstrument& kpx = Open630();
    std::vector<uint8_t> image(65536);
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 5 + 3);
    SetBorrowedData(Slot(firmware::kBfResource), image);
    // This image carries no bitstream version to run as: nothing for the
    // power cycle to prove but the restart itself.
    Slot(firmware::kBfResource).version = 0;
    Slot(firmware::kBfResource).secondVersion = 0;
    CheckOnly({"BF"});
    ASSERT_TRUE(RunJob());
    EXPECT_EQ(Session().jobError, "");
    const std::vector<SimOperationRecord> ops = kpx.Operations();
    ASSERT_EQ(ops.size(), 2u);
    EXPECT_EQ(ops[0].address, 0x04000000u);
    EXPECT_EQ(ops[0].size, 65536u);
    // The whole first operation is 0xFF: until the second one is done, the flash holds no valid
    // start of an image.
    EXPECT_EQ(ops[0].leadingOnes, 65536u);
    // The header operation is sent with address 0 and still lands at the start of the body, as the
    // flash comparison below shows.
    EXPECT_EQ(ops[1].address, 0u);
    EXPECT_EQ(ops[1].size, 65536u);
    EXPECT_EQ(kpx.FlashBytes(isp::kDestFpga, 0x04000000, image.size()), image);
    // The two operations send 131072 bytes between them, but the progress total has to match the
    // image size.
    EXPECT_EQ(Session().bytesWritten, 65536) << "the header area counts once";
    EXPECT_NE(Log().find("Writing image body\r\nErased in # seconds\r\nWritten in # seconds\r\n"
                         "Writing image header\r\n"),
              std::string::npos);
}

TEST_F(UpdateJobTest, UnalignedFpgaBaseGivesItsAddressLineAndTheBodyGoesThere) {
    // 0x1000 negated in 32 bits is FFFFF000, the address expected in the log and in both
    // operations.
    SimInstrument& kpx = Open630(0x1000);
    CheckOnly({"BF"});
    ASSERT_TRUE(RunJob());
    EXPECT_NE(Log().find("--- address FFFFF000\r\n"), std::string::npos);
    const std::vector<SimOperationRecord> ops = kpx.Operations();
    ASSERT_EQ(ops.size(), 2u);
    EXPECT_EQ(ops[0].address, 0xFFFFF000u);
    // The target is where the device put the header, as opposed to the address sent with the
    // operation. It has to be the body's address, or the package at 0 would be overwritten.
    EXPECT_EQ(ops[1].target, 0xFFFFF000u);
    EXPECT_EQ(Session().jobError, "");
    EXPECT_EQ(kpx.InstalledRoles(), (std::vector<uint32_t>{4, 11, 5, 8})) << "the package at 0 survives";
}

// BF's flash address comes from the device; without it nothing is written,
// and the stop line says which step failed.
TEST_F(UpdateJobTest, BfWithoutItsAddressStopsBeforeWritingAndSaysWhy) {
    struct Case {
        const char* name;
        uint32_t unanswered;  // the register whose replies come back wrong
        const char* stop;
    };
    const Case cases[] = {
        {"ISP mode not entered", reg::ISP_CTRL, "*** Fatal error: cannot enter ISP mode."},
        {"FPGA_BASE not read", reg::FPGA_BASE, "*** Fatal error: cannot read FPGA_BASE."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has a bus of its own, so two instruments with the same default serial number
        // never meet.
        SimulatedUsbBus caseBus;
        ScopedProcessUsbBus useCaseBus(caseBus);
        ResetSession();
        frontEnd.reporter.Clear();
        SimInstrumentConfig config = Instrument("KPX-630");
        config.timing = SimTiming::ZeroLatency();
        SimInstrument& kpx = caseBus.AddInstrument(config);
        ASSERT_TRUE(LoadAndOpen(config));
        Plan();
        CheckOnly({"BF"});
        // The fault is set only after opening and planning, which need a device that answers
        // properly. It covers one register from its first reply on and lasts for the whole job.
        SimFaults faults;
        faults.wrongAddress = {0, kpx::sim::kSimForever, c.unanswered};
        kpx.SetFaults(faults);
        ASSERT_TRUE(RunJob());
        EXPECT_EQ(Session().jobError, c.stop);
        // The address is still 0 in its log line because it was never obtained; the stop line has
        // to come before anything is sent to flash.
        EXPECT_EQ(Log(), "Part BF ->" + SlotText(Slot(firmware::kBfResource)) + "\r\n--- address 0\r\n" + c.stop +
                             "\r\nCompleted in # seconds\r\n");
        EXPECT_TRUE(kpx.Operations().empty());
    }
}

// UX succeeds, UF is refused and BF must never begin. The job still goes through its end steps, so
// a front end is not left waiting.
TEST_F(UpdateJobTest, FailureInTheSecondOfThreePartsStopsBeforeTheThirdAndStillEnds) {
    SimInstrument& kpx = Open630();
    // Larger than the UF flash: the device refuses the operation.
    const std::vector<uint8_t> huge(5 * 1024 * 1024, 0x22);
    SetBorrowedData(Slot(firmware::kUfResource), huge);
    CheckOnly({"UX", "UF", "BF"});
    ASSERT_TRUE(RunJob());
    EXPECT_EQ(Session().jobError, "*** Image upload failed.");
    const std::string log = Log();
    EXPECT_NE(log.find("Part UX"), std::string::npos);
    // Status 00066000 carries error code 6 in bits 16 to 23, the error bit 2000 and the not-full
    // flag 4000. The echo is 0, so the refusal is noticed at the destination step.
    EXPECT_NE(log.find("Error setting destination: Size too large, status 00066000\r\n*** Image upload failed.\r\n"
                       "Completed in # seconds\r\n"),
              std::string::npos);
    EXPECT_EQ(log.find("Part BF"), std::string::npos);
    for (const SimOperationRecord& op : kpx.Operations()) EXPECT_NE(op.destination, isp::kDestFpga);
    // The end steps: completion line, beep, full bar.
    EXPECT_EQ(MaskedJobSeconds(frontEnd.reporter.StatusLine()), "Completed in # seconds");
    const std::vector<JobEvent> events = frontEnd.reporter.Events();
    // The bar ends full even after a failure, right after the beep. Both are looked up from the
    // end, so the number of earlier events does not matter.
    EXPECT_EQ(events.back().kind, JobEventKind::Position);
    EXPECT_EQ(events.back().first, Session().jobTotalBytes / Session().progressDivisor);
    EXPECT_EQ(events[events.size() - 2].kind, JobEventKind::Beep);
    EXPECT_EQ(frontEnd.Endings(), 1);
}

// Follows one successful module through prompt, closing, pause, reopening and restored bar,
// checking the log first and then the recorded events.
TEST_F(UpdateJobTest, PowerCycleProcedureInOrder) {
    SimInstrument& kpx = Open630();
    CheckOnly({"UX"});
    ASSERT_TRUE(RunJob());
    EXPECT_EQ(Session().jobError, "");
    EXPECT_EQ(kpx.RebootCount(), 1u);
    // The device is closed before the wait begins, and nothing about reopening is logged when the
    // first try works.
    EXPECT_EQ(Log(),
              "Part UX ->UX 2.3.0\r\nErased in # seconds\r\nWritten in # seconds\r\n"
              "Closed the device...\r\nWaiting for device...\r\nCompleted in # seconds\r\n");
    ASSERT_EQ(prompter.asked.size(), 1u);
    EXPECT_EQ(prompter.asked[0].caption, "Attention");
    EXPECT_EQ(prompter.asked[0].text, kPowerCycleInstructions);
    EXPECT_EQ(prompter.asked[0].icon, PromptIcon::Warning);
    EXPECT_EQ(prompter.asked[0].instruction, PromptInstruction::ConfirmWhenDone) << "each front end words it";
    // The 8-second pause on the bar, then the job's own range and position back.
    std::vector<int32_t> pause;
    ProgressRange range{};
    for (const JobEvent& event : frontEnd.reporter.Events()) {
        if (event.kind == JobEventKind::Range)
            range = {static_cast<uint16_t>(event.first), static_cast<uint16_t>(event.second)};
        // Positions belong to the pause only while the bar's upper end is 80. Since range always
        // keeps the latest setting, after the loop it holds the one the job left behind.
        if (event.kind == JobEventKind::Position && range.upper == 80) pause.push_back(event.first);
    }
    // 80 positions, from 0 to 79, spread over the 8 seconds make one every 100 ms.
    EXPECT_EQ(pause.size(), 80u);
    EXPECT_EQ(pause.back(), 79);
    EXPECT_EQ(range.upper, Session().jobTotalBytes / Session().progressDivisor);
    // The wait is told as events around it: begun before its line, ended
    // once the instrument is back and the job's own bar is restored.
    const std::vector<JobStepEvent> steps = frontEnd.reporter.StepEvents();
    const std::vector<JobEvent> events = frontEnd.reporter.Events();
    std::vector<JobStepEvent> waits;
    // Other steps, such as erase and write counts, are left out, so that exactly one start and one
    // end remain.
    for (const JobStepEvent& step : steps)
        if (step.kind == JobStepEvent::Kind::WaitStarted || step.kind == JobStepEvent::Kind::WaitEnded)
            waits.push_back(step);
    ASSERT_EQ(waits.size(), 2u);
    EXPECT_EQ(waits[0].kind, JobStepEvent::Kind::WaitStarted);
    ASSERT_LT(waits[0].before, events.size());
    EXPECT_EQ(events[waits[0].before].text, "Waiting for device...\r\n");
    EXPECT_EQ(waits[1].kind, JobStepEvent::Kind::WaitEnded);
    ASSERT_GT(waits[1].before, 0u);
    // The range has to be restored before the position, since a position only has meaning within
    // its range. Both come before the end of the wait is announced.
    EXPECT_EQ(events[waits[1].before - 1].kind, JobEventKind::Position);
    EXPECT_EQ(events[waits[1].before - 2].kind, JobEventKind::Range);
    ASSERT_TRUE(Session().channel.deviceLock) << "the in-use mark is kept across the power cycle";
    EXPECT_TRUE(Session().channel.deviceLock->StillMarks());
    EXPECT_NE(Session().channel.commandOut, nullptr);
}

TEST_F(UpdateJobTest, DeviceNotBackAsksAgainAtEachYesAndStopsAtNo) {
    SimInstrument& kpx = Open630();
    SimFaults faults;
    faults.notBackAfterReboot = true;
    kpx.SetFaults(faults);
    CheckOnly({"UX", "UF"});
    // The first answer goes to the power-cycle instructions and the other three to the retry
    // question, which makes three questions: each Yes leads to one more, and No ends the job.
    prompter.answers = {PromptAnswer::Ok, PromptAnswer::Yes, PromptAnswer::Yes, PromptAnswer::No};
    ASSERT_TRUE(RunJob());
    const std::vector<JobEvent> questions = frontEnd.reporter.Of(JobEventKind::Question);
    ASSERT_EQ(questions.size(), 3u);
    EXPECT_EQ(questions[0].caption, "Error");
    EXPECT_EQ(questions[0].text, "The device is not ready. Retry?");
    EXPECT_EQ(questions[0].icon, PromptIcon::Error);
    EXPECT_EQ(Session().jobError, "*** Fatal error. Device not responding after power cycle.");
    EXPECT_EQ(Log().find("Part UF"), std::string::npos);
    // The wait ends although the device never came back, and the stop is
    // told before the line that gives its reason.
    const std::vector<JobStepEvent> steps = frontEnd.reporter.StepEvents();
    ASSERT_GE(steps.size(), 2u);
    // These two steps are the last ones of the job, in this order: a front end can close its
    // waiting display before it shows the stop.
    EXPECT_EQ(steps[steps.size() - 2].kind, JobStepEvent::Kind::WaitEnded);
    EXPECT_EQ(steps.back().kind, JobStepEvent::Kind::Stopped);
    const std::vector<JobEvent> events = frontEnd.reporter.Events();
    ASSERT_LT(steps.back().before, events.size());
    EXPECT_EQ(events[steps.back().before].text, Session().jobError);
}

TEST_F(UpdateJobTest, YesRetriesAtOnceUntilTheDeviceIsBack) {
    SimInstrument& kpx = Open630();
    CheckOnly({"UX"});
    SimFaults faults;
    faults.notBackAfterReboot = true;
    kpx.SetFaults(faults);
    // The operator gets the device going while the second question is up.
    struct Operator final : Prompter {
        SimInstrument& kpx;
        int questions = 0;
        explicit Operator(SimInstrument& k) : kpx(k) {}
        PromptAnswer Ask(const Prompt& prompt) override {
            // The power-cycle instructions also pass through here; they get OK and must not count
            // as a retry question.
            if (prompt.buttons != PromptButtons::YesNo) return PromptAnswer::Ok;
            if (++questions == 2) {
                // The fault is cleared before the restart, or the device would stay away again.
                // The sleep of 2000 ms outlasts its 1500 ms restart, so the next try finds it.
                kpx.SetFaults(SimFaults{});
                kpx.PowerCycle();
                ProcessClock().SleepMs(2000);
            }
            return PromptAnswer::Yes;
        }
    } person(kpx);
    ScopedPrompter usePerson(person);
    ASSERT_TRUE(RunJob());
    // Exactly two: the Yes to the second question finds the device at once, with no third question
    // and no new instructions.
    EXPECT_EQ(person.questions, 2);
    EXPECT_EQ(Session().jobError, "");
    EXPECT_NE(Session().channel.commandOut, nullptr);
}

TEST_F(UpdateJobTest, UncheckedRowsLeaveNoTrace) {
    SimInstrument& kpx = Open630();
    CheckOnly({"UF"});
    ASSERT_TRUE(RunJob());
    const std::string log = Log();
    // The log has to begin with this line, so nothing about the rows before UF can have been
    // logged.
    EXPECT_EQ(log.rfind("Part UF ->UF ", 0), 0u);
    for (const char* other : {"Part UX", "Part BF", "Part MC"}) EXPECT_EQ(log.find(other), std::string::npos);
    ASSERT_EQ(kpx.Operations().size(), 1u);
    EXPECT_EQ(kpx.Operations()[0].destination, isp::kDestUf);
}

// StartJob refuses without a checked row or a front end and then leaves no thread behind. Once a
// job has been started, a later call still returns true but starts nothing.
TEST_F(UpdateJobTest, StartJobStartsOneJobOnlyAndNothingWithoutWork) {
    Open630();
    CheckOnly({});
    Session().progressPage = &frontEnd;
    EXPECT_FALSE(StartJob(Session())) << "nothing checked";
    EXPECT_FALSE(Session().jobThread);

    CheckOnly({"UX"});
    Session().progressPage = nullptr;
    EXPECT_FALSE(StartJob(Session())) << "no front end to report to";
    EXPECT_FALSE(Session().jobThread);

    Session().progressPage = &frontEnd;
    ASSERT_TRUE(StartJob(Session()));
    const int32_t total = Session().jobTotalBytes;
    // The session must not be touched between StartJob and this point, because the job's thread is
    // using it.
    frontEnd.WaitForEnd();  // the session is the GUI thread's again
    // More rows are checked on purpose: if a second job were set up, its total would grow, and the
    // comparison below would show it.
    CheckOnly({"UX", "UF"});
    EXPECT_TRUE(StartJob(Session()));
    EXPECT_EQ(Session().jobTotalBytes, total) << "not recomputed";
    Session().jobThread->join();
    // One ending for two calls that returned true: the second did not run the job again.
    EXPECT_EQ(frontEnd.Endings(), 1);
    // The divisor maps the job's bytes to about 10000 bar positions, whatever the size of the
    // images.
    EXPECT_EQ(Session().progressDivisor, total / 10000);
}

TEST_F(UpdateJobTest, Series78MainPackageGoesToDestination24WithoutVersionText) {
    SimInstrumentConfig config = Instrument("KPX-810");
    config.timing = SimTiming::ZeroLatency();
    SimInstrument& kpx = Add(config);
    ASSERT_TRUE(LoadAndOpen(config));
    Plan();
    ASSERT_TRUE(RunJob());
    // The line break right after the name shows that neither an arrow nor a version follows,
    // unlike the lines for UX and UF.
    EXPECT_EQ(Log().rfind("Part MC\r\nErased in", 0), 0u);
    ASSERT_EQ(kpx.Operations().size(), 1u);
    EXPECT_EQ(kpx.Operations()[0].destination, 24);
    // The slot is checked as well as the operation, since the destination and the power cycle are
    // settled in the table and the job follows it.
    EXPECT_EQ(Slot(firmware::kMcResource).destination, 24);
    EXPECT_EQ(Slot(firmware::kMcResource).afterProgramming, AfterProgramming::PowerCycle);
    EXPECT_EQ(kpx.RebootCount(), 1u);
}

// Asks the job to stop when its log shows a text, as the operator's signal
// would at that moment.
class StopWhenLogged final : public JobNotifier {
public:
    StopWhenLogged(WizardSession& session, std::string trigger) : reporter_(session) {
        reporter_.trigger = std::move(trigger);
    }
    JobReporter& Reporter() override { return reporter_; }
    void JobEnded() override {}
    std::string Log() const { return MaskedJobSeconds(reporter_.Log()); }

private:
    struct Reporter final : RecordingJobReporter {
        explicit Reporter(WizardSession& s) : session(s) {}
        WizardSession& session;
        std::string trigger;
        // The text is recorded before the stop is requested, so the log always holds the line that
        // caused it. The empty trigger needs its own check, because every text starts with an
        // empty string.
        void AppendLog(std::string_view text) override {
            RecordingJobReporter::AppendLog(text);
            if (!trigger.empty() && text.starts_with(trigger)) session.stopRequested = true;
        }
    } reporter_;
};

TEST_F(UpdateJobTest, AStopFinishesTheModuleBeingWrittenAndStopsBeforeTheNext) {
    struct StopCase {
        const char* when;  // the log line at which the stop comes; "" before the job
        std::vector<uint8_t> written;
        // Restarts the instrument has completed by the time the job ends.
        uint32_t reboots;
        const char* notStarted;  // the part the job never began; "" when it ended on its own
    };
    // The later the stop comes, the more is written, but always in whole modules: UX is one
    // operation, BF and MC are two each. With the stop in BF, the single restart is the one after
    // UX; BF gets none of its own.
    const StopCase kCases[] = {
        {"", {}, 0, "Part UX"},
        // UX is whole; its power cycle would only lead to the next module.
        {"Part UX", {isp::kDestUx}, 0, "Part BF"},
        // Nothing is written during the wait: it ends at once, with the
        // instrument still on its way back from its restart.
        {"Waiting for device...", {isp::kDestUx}, 0, "Part BF"},
        // After the body the old image is gone: the header follows, so BF is
        // whole rather than blank.
        {"Writing image body", {isp::kDestUx, isp::kDestFpga, isp::kDestFpga}, 1, "Part MC"},
        // The last module: nothing is left to stop.
        {"Part MC", {isp::kDestUx, isp::kDestFpga, isp::kDestFpga, isp::kDestFpga, isp::kDestFpga}, 2, ""},
    };
    int serial = 0;
    for (const StopCase& c : kCases) {
        SCOPED_TRACE(c.when);
        ResetSession();
        // Instruments of earlier cases stay on the fixture's bus, so each case needs a serial
        // number of its own to open the right one.
        SimInstrument& kpx = Open630(0xFC000000, "STOP000" + std::to_string(serial++));
        ChooseDefaultRoles();
        CheckOnly({"UX", "BF", "MC"});
        StopWhenLogged front(Session(), c.when);
        // An empty trigger never fires, so this case sets the request by hand before the job
        // starts. Nothing may be written then.
        if (*c.when == '\0') Session().stopRequested = true;
        ASSERT_TRUE(RunJob(&front));

        std::vector<uint8_t> written;
        for (const SimOperationRecord& op : kpx.Operations()) {
            written.push_back(op.destination);
            EXPECT_TRUE(op.completed) << "never a torn module";
        }
        // Compares order as well as number, so a body without its header would fail here.
        EXPECT_EQ(written, c.written);
        EXPECT_EQ(kpx.RebootCount(), c.reboots);
        const std::string log = front.Log();
        if (*c.notStarted != '\0') {
            EXPECT_EQ(Session().jobError, kStoppedByOperator);
            EXPECT_EQ(log.find(c.notStarted), std::string::npos) << log;
            // The reason comes directly before the completion line: after a stop the job logs
            // nothing else but still finishes in the normal way.
            EXPECT_NE(log.find(std::string(kStoppedByOperator) + "\r\nCompleted in # seconds\r\n"), std::string::npos)
                << log;
        } else {
            // A request that comes during the last module has nothing to prevent, so the job must
            // end as a success and not as stopped.
            EXPECT_EQ(Session().jobError, "") << log;
        }
    }
}

}  // namespace
