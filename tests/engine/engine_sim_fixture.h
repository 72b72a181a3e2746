#pragma once
// The engine against the simulated instrument, on virtual time: the
// embedded images loaded, the instrument opened as the device list opens
// it, the plan built, the roles chosen, and the job run through its own
// thread with a recording front end and scripted answers. Everything works
// on the test's own WizardSession, never on the process-wide one: within the
// fixture, Session() names the test's session.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/plain_text_pane.h"
#include "base/scripted_prompter.h"
#include "devicelink/instrument.h"
#include "devicelink/usbdriver/simulated_usb_bus.h"
#include "engine/header_file.h"
#include "engine/module_plan.h"
#include "engine/recording_job_reporter.h"
#include "firmware/image_table.h"
#include "firmware/plain_check_list.h"
#include "firmware/plain_role_tree.h"
#include "session/wizard_session.h"
#include "sim/sim_config.h"

class EngineSimTest : public ::testing::Test {
protected:
    EngineSimTest();
    ~EngineSimTest() override;

    // An instrument as a model named alone starts (firmware older than the
    // embedded images), with realistic timing unless the test changes it.
    static SimInstrumentConfig Instrument(const std::string& model, const std::string& serial = "A1B2C3D4");
    SimInstrument& Add(const SimInstrumentConfig& config) { return bus.AddInstrument(config); }

    // Loads the images and opens the device by its label, as the first two
    // pages do (for series 7 and 8 with the model group's header file).
    bool LoadAndOpen(const SimInstrumentConfig& config);
    // The modules page: the plan, rows by module name.
    std::vector<ModulePlanRow> Plan();
    const ModulePlanRow* Row(const std::vector<ModulePlanRow>& rows, const std::string& module) const;
    // The roles page: the package's roles for the model, default checks.
    void ChooseDefaultRoles();
    // The review page's Next and the whole job on its thread; false when
    // StartJob refused. The job reports to `front`, else to frontEnd.
    bool RunJob(JobNotifier* front = nullptr);
    // Checks only the rows of these modules.
    void CheckOnly(std::initializer_list<const char*> modules);
    // The completion page's report.
    std::string Report(bool* ok = nullptr);

    // The test's session, in place of the process-wide one.
    WizardSession& Session() { return *session_; }
    // A fresh session and image table for the next case; the last one's
    // device is let go.
    void ResetSession();
    // Opens the device into the test's session, as the device list does.
    bool OpenSelectedDevice(const ::Instrument& instrument);

    VirtualClock clock{1'000'000'000};
    SimulatedUsbBus bus;
    ScriptedPrompter prompter;
    RecordingJobFrontEnd frontEnd;
    PlainCheckList modules;
    PlainRoleTree roles;
    std::string runtimeDir;

private:
    ScopedProcessClock useClock_;
    ScopedPrompter usePrompter_;
    ScopedProcessUsbBus useBus_;
    ScopedProgramDirectory useHeaderFiles_;
    // The test's own image table, so no case sees what an earlier job made
    // of the main package's row.
    ImageRowStore images_ = MakeImageRows();
    // Last, so it goes first: the device closed while the bus and the image
    // table still exist.
    std::unique_ptr<WizardSession> session_;
};

// A front end whose reporter calls back at each log line, so a test can act
// at a module's part line (arm a fault, ask for a stop).
class LogWatchingReporter final : public RecordingJobReporter {
public:
    void AppendLog(std::string_view text) override {
        RecordingJobReporter::AppendLog(text);
        if (onLog) onLog(text);
    }
    std::function<void(std::string_view)> onLog;
};

class LogWatchingFrontEnd final : public JobNotifier {
public:
    JobReporter& Reporter() override { return reporter; }
    void JobEnded() override {}
    LogWatchingReporter reporter;
};

// The log lines of a transcript with the elapsed seconds masked ("#").
std::string MaskedJobSeconds(const std::string& text);
