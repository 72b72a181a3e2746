// The job's account of each module, as the history journal keeps it: what
// the flash holds after a success, a write that failed in the middle of an
// FPGA body, a stop during it, and a reply lost among the end reads.

#include <functional>

#include "engine/history_journal.h"
#include "engine/module_plan.h"
#include "engine/update_journal.h"
#include "engine_sim_fixture.h"
#include "session/job_outcome.h"
#include "session/wizard_session.h"

namespace {

enum class Event { None, BfBodyFails, StopDuringBf, ReplyLostAtTheEnd };

struct AccountCase {
    const char* name;
    Event event;
    JobResult result;
    // The state of UX, UF, BF and MC after the job, as the journal names it.
    std::vector<std::string> states;
    const char* bfAfter;  // what BF reads at the end; "" when the read failed
};

const AccountCase kAccountCases[] = {
    {"success", Event::None, JobResult::Success, {"running", "running", "running", "running"}, "1.1.3/1.4.3"},
    {"the BF body write fails",
     Event::BfBodyFails,
     JobResult::Failure,
     {"running", "running", "partly-written", "not-started"},
     "1.1.2/1.4.2"},
    {"a stop during BF",
     Event::StopDuringBf,
     JobResult::Stopped,
     {"running", "running", "awaiting-power-cycle", "not-started"},
     "1.1.2/1.4.2"},
    {"a reply lost among the end reads",
     Event::ReplyLostAtTheEnd,
     JobResult::Failure,
     {"running", "running", "running", "running"},
     ""},
};

using JobAccountTest = EngineSimTest;

TEST_F(JobAccountTest, TheJournalTellsWhatEachModulesFlashHolds) {
    int serial = 0;
    for (const AccountCase& c : kAccountCases) {
        SCOPED_TRACE(c.name);
        ResetSession();
        const SimInstrumentConfig config = Instrument("KPX-630", "ACCOUNT" + std::to_string(++serial));
        SimInstrument& kpx = Add(config);
        ASSERT_TRUE(LoadAndOpen(config));
        Plan();
        ChooseDefaultRoles();
        WizardSession& session = Session();
        session.journalProgram = "test 1";
        // As the roles page notes them before the job.
        session.jobOutcome.rolesBefore = {4, 11, 5, 8};

        LogWatchingFrontEnd front;
        front.reporter.onLog = [&](std::string_view text) {
            if (text.rfind("Part BF", 0) != 0) return;
            if (c.event == Event::BfBodyFails) {
                SimFaults faults;
                faults.errorAt = SimErrorPoint::Data;
                faults.errorAfterBytes = 65536 * 3;
                faults.errorCode = 5;
                kpx.SetFaults(faults);
            }
            if (c.event == Event::StopDuringBf) session.stopRequested = true;
        };
        ASSERT_TRUE(RunJob(&front));

        // The end reading, as the completion page makes it.
        ASSERT_TRUE(OpenSelectedDevice(session.ChosenInstrument()) || c.event != Event::None);
        if (c.event == Event::ReplyLostAtTheEnd) {
            // Replies are lost from the third request of the reading on, for
            // a while: UX and UF read, BF's register read times out.
            SimFaults faults;
            faults.failAfterRequests = 2;
            faults.failForUs = 5'000'000;
            kpx.SetFaults(faults);
        }
        const InstalledConfiguration installed = ReadInstalledConfiguration(session);
        AccountInstalledVersions(session, installed, session.jobOutcome);
        std::string problem;
        ASSERT_TRUE(JournalUpdateEnd(session.ChosenInstrument(), session.jobOutcome, "test 1", problem)) << problem;

        EXPECT_EQ(session.jobOutcome.result, c.result);
        const std::vector<HistoryEntry> history = ReadHistory(UpdateHistoryPath());
        ASSERT_FALSE(history.empty());
        const HistoryEntry& entry = history.back();
        EXPECT_EQ(entry.serial, config.serial);
        EXPECT_FALSE(entry.end.empty());
        EXPECT_EQ(entry.rolesBefore, (std::vector<uint32_t>{4, 11, 5, 8}));
        std::vector<std::string> states;
        for (const HistoryModule& module : entry.modules) {
            states.push_back(ModuleStateName(module.state));
            // A version field holds a version or nothing, never a reason.
            EXPECT_EQ(module.after.find("read"), std::string::npos) << module.module << ": " << module.after;
            EXPECT_EQ(module.after.find("ISP"), std::string::npos) << module.module << ": " << module.after;
        }
        EXPECT_EQ(states, c.states);
        ASSERT_EQ(entry.modules.size(), 4u);
        const HistoryModule& bf = entry.modules[2];
        EXPECT_EQ(bf.after, c.bfAfter);
        if (!*c.bfAfter) {
            EXPECT_FALSE(bf.afterError.empty());
            // The failure names each module it could not read, and why.
            EXPECT_NE(entry.error.find("module BF could not be read: " + bf.afterError), std::string::npos)
                << entry.error;
        }
        if (c.event == Event::BfBodyFails) {
            EXPECT_EQ(bf.error, "*** Image upload failed (image body)");
            EXPECT_GT(bf.bytesWritten, 0u);
            EXPECT_LT(bf.bytesWritten, bf.bytesTotal);
        }
        ResetSession();
    }
}

}  // namespace
