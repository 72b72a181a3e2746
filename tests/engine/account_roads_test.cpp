// The job's account against the flash on the roads where the two parted:
// a start the device took but echoed wrongly, a start it refused, a main
// package left not whole, a series-7/8 main package whose versions came in
// two forms, and an end reading that fails. Each cell runs a whole job in
// virtual time, reads the instrument as the completion page does, and then
// checks the module's account and the next plan.

#include <functional>

#include "engine/module_plan.h"
#include "engine_sim_fixture.h"
#include "session/job_outcome.h"
#include "session/session_device.h"
#include "session/wizard_session.h"

namespace account_roads {

enum class Fault {
    EchoMismatch,
    WriteUnanswered,
    StartRefusedWithError,
    DataError,       // after three 64 KiB blocks: past the blank header area of an FPGA body
    EarlyDataError,  // after 8 KiB: within a series-7/8 header package
    RegisterZeroAfterReboot,
};

struct Road {
    const char* model;
    const char* module;  // as the plan names it; the fault is armed at its part line
    const char* slot;
    Fault fault;
    const char* jobError;
    ModuleState state;  // of that module after the job
    bool changed;       // anything sent to the flash in the whole job
    // What the module reads at the end: "=before" the plan's reading, ""
    // nothing (afterError then says why).
    const char* after;
    bool proposedAgain = true;  // by the next plan, the faults gone
};

constexpr const char* kUpload = "*** Image upload failed.";
constexpr const char* kBody = "*** Image upload failed (image body)";

const Road kRoads[] = {
    // Taken but echoed wrongly: the device erases all the same.
    {"KPX-630", "UX", "UX", Fault::EchoMismatch, kUpload, ModuleState::Erased, true, "=before"},
    {"KPX-630", "BF", "BF", Fault::EchoMismatch, kBody, ModuleState::Erased, true, "=before"},
    {"KPX-630", "MC", "MC", Fault::EchoMismatch, kBody, ModuleState::Erased, true, ""},
    {"KPX-710", "Main", "MC", Fault::EchoMismatch, kUpload, ModuleState::Erased, true, ""},
    // Refused: nothing was erased, and the module reads what it read before.
    {"KPX-630", "UX", "UX", Fault::WriteUnanswered, kUpload, ModuleState::NotStarted, false, "=before"},
    {"KPX-630", "MC", "MC", Fault::WriteUnanswered, kBody, ModuleState::NotStarted, true, "=before"},
    {"KPX-630", "UF", "UF", Fault::StartRefusedWithError, kUpload, ModuleState::NotStarted, true, "=before"},
    {"KPX-736", "Main", "MC", Fault::WriteUnanswered, kUpload, ModuleState::NotStarted, false, "=before"},
    // A main package written in part is no package: no version, no roles.
    {"KPX-630", "MC", "MC", Fault::DataError, kBody, ModuleState::PartlyWritten, true, ""},
    {"KPX-710", "Main", "MC", Fault::EarlyDataError, kUpload, ModuleState::PartlyWritten, true, ""},
    // A version register that reads 0 is no version, and the stop says so.
    {"KPX-630", "UX", "UX", Fault::RegisterZeroAfterReboot,
     "*** Fatal error: after the power cycle UX reports no version (its version register reads 0), not the 2.3.0 "
     "just written. Power the device off and on, then run the update again.",
     ModuleState::AwaitingPowerCycle, true, "0.0.0", false},
};

SimFaults FaultOf(Fault fault) {
    SimFaults faults;
    switch (fault) {
        case Fault::EchoMismatch: faults.echoMismatch = true; break;
        case Fault::WriteUnanswered: faults.ispStsWriteRefused = true; break;
        case Fault::StartRefusedWithError:
            faults.errorAt = SimErrorPoint::Start;
            faults.errorCode = 1;
            break;
        case Fault::DataError:
        case Fault::EarlyDataError:
            faults.errorAt = SimErrorPoint::Data;
            faults.errorAfterBytes = fault == Fault::DataError ? 65536 * 3 : 8192;
            faults.errorCode = 5;
            break;
        case Fault::RegisterZeroAfterReboot: faults.register0ZeroAfterRebootUs = 3'600'000'000; break;
    }
    return faults;
}

const char* RoadName(Fault fault) {
    switch (fault) {
        case Fault::EchoMismatch: return "echo mismatch";
        case Fault::WriteUnanswered: return "ISP_STS write unanswered";
        case Fault::StartRefusedWithError: return "start refused with an error code";
        case Fault::DataError:
        case Fault::EarlyDataError: return "error in the data";
        case Fault::RegisterZeroAfterReboot: return "register 0 reads 0 after the restart";
    }
    return "";
}

using AccountRoadsTest = EngineSimTest;

TEST_F(AccountRoadsTest, EveryModuleAccountSaysWhatItsFlashHolds) {
    int serial = 0;
    for (const Road& road : kRoads) {
        SCOPED_TRACE(std::string(road.model) + " " + road.module + ": " + RoadName(road.fault));
        SimulatedUsbBus roadBus;
        ScopedProcessUsbBus useRoadBus(roadBus);
        ResetSession();
        SimInstrumentConfig config = Instrument(road.model, "ROAD" + std::to_string(1000 + serial++));
        config.timing = SimTiming::ZeroLatency();
        SimInstrument& kpx = roadBus.AddInstrument(config);
        ASSERT_TRUE(LoadAndOpen(config));
        const std::vector<ModulePlanRow> plan = Plan();
        ChooseDefaultRoles();
        WizardSession& session = Session();
        const std::vector<RoleCode> rolesBefore(config.installed.roles.begin(), config.installed.roles.end());

        LogWatchingFrontEnd front;
        const std::string partLine = std::string("Part ") + road.slot;
        front.reporter.onLog = [&](std::string_view text) {
            if (text.rfind(partLine, 0) == 0) kpx.SetFaults(FaultOf(road.fault));
        };
        ASSERT_TRUE(RunJob(&front));
        EXPECT_EQ(session.jobError, road.jobError);

        // The end reading, as the completion page makes it.
        (void)OpenSelectedDevice(session.ChosenInstrument());
        const InstalledConfiguration installed = ReadInstalledConfiguration(session);
        AccountInstalledVersions(session, installed, session.jobOutcome);
        const JobOutcome& outcome = session.jobOutcome;
        EXPECT_EQ(outcome.result, JobResult::Failure);
        EXPECT_EQ(outcome.error, road.jobError);
        EXPECT_EQ(outcome.Changed(), road.changed);
        ASSERT_EQ(outcome.modules.size(), plan.size()) << "every row of the plan";
        const ModuleOutcome* module = session.jobOutcome.Find(road.slot);
        ASSERT_NE(module, nullptr);
        EXPECT_EQ(module->module, road.module);
        EXPECT_EQ(ModuleStateName(module->state), std::string(ModuleStateName(road.state)));
        const std::string after = std::string(road.after) == "=before" ? module->before : road.after;
        EXPECT_EQ(module->after, after);
        if (after.empty()) {
            EXPECT_FALSE(module->afterError.empty());
        }
        const bool mainNotWhole = module->slot == "MC" && (road.state == ModuleState::Erased ||
                                                           road.state == ModuleState::PartlyWritten);
        if (mainNotWhole) {
            EXPECT_TRUE(outcome.rolesAfter.empty()) << "no whole package, no roles";
            EXPECT_FALSE(outcome.rolesAfterRead);
        } else if (!rolesBefore.empty()) {
            EXPECT_EQ(outcome.rolesAfter, rolesBefore);
        }

        // Once the operator has fixed what he can, a module not whole is
        // proposed again; one written whole is not.
        kpx.SetFaults(SimFaults{});
        kpx.PowerCycle();
        clock.AdvanceMs(5000);
        ASSERT_TRUE(OpenSelectedDevice(session.ChosenInstrument()));
        const std::vector<ModulePlanRow> next = Plan();
        const ModulePlanRow* row = Row(next, road.module);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->checked, road.proposedAgain) << row->existing << " " << row->comment;
        ResetSession();
    }
}

// A series-7/8 main package has one version form everywhere: what the
// instrument reports running (component 0's two versions), in the plan's
// columns, the account before and after, and once it runs.
TEST_F(AccountRoadsTest, Series78MainVersionsHaveOneForm) {
    const struct {
        const char* model;
        const char* header;
        const char* planned;
    } kModels[] = {
        {"KPX-710", "a10_dptrx_hdr.rbf", "0.2.6/1.9.36"},
        {"KPX-736", "a10_hdtrx_hdr.rbf", "0.2.7/1.9.36"},
        {"KPX-738", "a10_dptrx_hdr.rbf", "0.2.6/1.9.36"},
    };
    int serial = 0;
    for (const auto& m : kModels) {
        SCOPED_TRACE(m.model);
        ResetSession();
        SimInstrumentConfig config = Instrument(m.model, "FORM" + std::to_string(1000 + serial++));
        config.timing = SimTiming::ZeroLatency();
        Add(config);
        ASSERT_TRUE(LoadAndOpen(config));
        const std::vector<ModulePlanRow> plan = Plan();
        const ModulePlanRow* main = Row(plan, "Main");
        ASSERT_NE(main, nullptr);
        EXPECT_EQ(main->existing, "0.2.5/1.9.34");
        EXPECT_EQ(main->newText, m.planned);
        EXPECT_EQ(main->newText, HeaderFileMainVersionText(m.header));
        ASSERT_TRUE(RunJob());
        ASSERT_EQ(Session().jobError, "");

        (void)OpenSelectedDevice(Session().ChosenInstrument());
        const InstalledConfiguration installed = ReadInstalledConfiguration(Session());
        AccountInstalledVersions(Session(), installed, Session().jobOutcome);
        const ModuleOutcome* account = Session().jobOutcome.Find("MC");
        ASSERT_NE(account, nullptr);
        EXPECT_EQ(account->module, "Main");
        EXPECT_EQ(account->before, "0.2.5/1.9.34");
        EXPECT_EQ(account->planned, m.planned);
        EXPECT_EQ(account->after, m.planned);
        EXPECT_TRUE(account->current);
        EXPECT_EQ(account->state, ModuleState::Running);
        EXPECT_EQ(Session().jobOutcome.result, JobResult::Success);

        // The next plan reads the same text as the account's after.
        const std::vector<ModulePlanRow> next = Plan();
        const ModulePlanRow* again = Row(next, "Main");
        ASSERT_NE(again, nullptr);
        EXPECT_EQ(again->existing, m.planned);
        ResetSession();
    }
}

// An instrument that stops answering once its job is done: the failure says
// which module could not be read and why.
TEST_F(AccountRoadsTest, AnUnreadableModuleAtTheEndIsNamedInTheFailure) {
    const struct {
        const char* model;
        const char* only;  // the one module to update; null: the plan's own marks
        const char* error;
    } kRows[] = {
        {"KPX-630", "UX", "module UX could not be read: Cannot read version; module UF could not be read: Cannot read "
                          "version; module BF could not be read: Cannot read version; module MC could not be read: "
                          "The device cannot enter ISP mode. Power cycle the device."},
        {"KPX-710", nullptr, "module Main could not be read: The device cannot enter ISP mode. Power cycle the device."},
        {"KPX-738", nullptr,
         "module Main could not be read: The device cannot enter ISP mode. Power cycle the device.; module PX could "
         "not be read: Cannot read version"},
    };
    int serial = 0;
    for (const auto& r : kRows) {
        SCOPED_TRACE(r.model);
        SimulatedUsbBus rowBus;
        ScopedProcessUsbBus useRowBus(rowBus);
        ResetSession();
        SimInstrumentConfig config = Instrument(r.model, "UNREAD" + std::to_string(10 + serial++));
        config.timing = SimTiming::ZeroLatency();
        SimInstrument& kpx = rowBus.AddInstrument(config);
        ASSERT_TRUE(LoadAndOpen(config));
        Plan();
        if (r.only) CheckOnly({r.only});
        ASSERT_TRUE(RunJob());
        ASSERT_EQ(Session().jobError, "");

        SimFaults silent;
        silent.failForUs = 3'600'000'000;
        kpx.SetFaults(silent);
        const InstalledConfiguration installed = ReadInstalledConfiguration(Session());
        AccountInstalledVersions(Session(), installed, Session().jobOutcome);
        EXPECT_EQ(Session().jobOutcome.result, JobResult::Failure);
        EXPECT_EQ(Session().jobOutcome.error, r.error);
        EXPECT_EQ(OutcomeText(Session().jobOutcome), std::string("FAILURE: ") + r.error);
        ResetSession();
    }
}

}  // namespace account_roads
