/*
 * Runs the update engine against a simulated USB bus, with the process clock, prompter, bus and
 * program directory replaced for as long as the fixture lives. LoadAndOpen comes first and fills
 * the session that Plan, ChooseDefaultRoles and RunJob then work on; Report reads the instrument
 * back afterwards. Plan and CheckOnly share the check marks in modules.
 */
#include "engine_sim_fixture.h"

#include <stdlib.h>

#include <filesystem>

#include "devicelink/device_label.h"
#include "engine/model_groups.h"
#include "engine/update_job.h"
#include "firmware/fill_role_tree.h"
#include "firmware/image_table.h"
#include "firmware/load_images.h"
#include "session/session_device.h"
#include "session/wizard_session.h"
#include "support/masked_seconds.h"

EngineSimTest::EngineSimTest()
    : useClock_(clock), usePrompter_(prompter), useBus_(bus), useHeaderFiles_(KPX_SAMPLE_HEADER_DIR) {
    ResetSession();
    char pattern[] = "/tmp/kpx-enginetest-XXXXXX";
    runtimeDir = mkdtemp(pattern);
    setenv("XDG_RUNTIME_DIR", runtimeDir.c_str(), 1);
}

EngineSimTest::~EngineSimTest() {
    // The body runs before the members go, so the device is let go while the runtime folder still
    // exists.
    session_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(runtimeDir, ignored);
}

void EngineSimTest::ResetSession() {
    // This assignment destroys the old session before images_ is replaced under it.
    session_ = std::make_unique<WizardSession>();
    images_ = MakeImageRows();
    session_->images = images_;
}

SimInstrumentConfig EngineSimTest::Instrument(const std::string& model, const std::string& serial) {
    return DefaultInstrumentConfig(model, serial);
}

bool EngineSimTest::LoadAndOpen(const SimInstrumentConfig& config) {
    PlainTextPane pane;
    WizardSession& session = Session();
    session.modelName = config.model;
    if (!LoadImages(pane, "", DeviceModelText(session), session.images, session.mcSlot)) return false;
    if (!OpenSelectedDevice(::Instrument{.serial = config.serial, .model = config.model})) return false;
    // A model without a header file, or a session with no mcSlot, skips this load and still
    // succeeds.
    if (const char* header = HeaderFileNameOf(ModelGroupOf(config.model)); header && session.mcSlot)
        return LoadImageFile(ProgramDirectoryPath(header), *session.mcSlot);
    return true;
}

std::vector<ModulePlanRow> EngineSimTest::Plan() { return BuildModulePlan(Session(), modules); }

const ModulePlanRow* EngineSimTest::Row(const std::vector<ModulePlanRow>& rows, const std::string& module) const {
    // The pointer goes into the caller's vector, which must outlive it.
    for (const ModulePlanRow& row : rows)
        if (row.module == module) return &row;
    return nullptr;
}

bool EngineSimTest::OpenSelectedDevice(const ::Instrument& instrument) {
    return ::OpenSelectedDevice(*session_, instrument);
}

void EngineSimTest::ChooseDefaultRoles() {
    WizardSession& session = Session();
    session.rolesTree = &roles;
    FillRoleTree(roles, session.mcSlot, session.modelName, DeviceModelText(session));
}

bool EngineSimTest::RunJob(JobNotifier* front) {
    WizardSession& session = Session();
    session.progressPage = front ? front : &frontEnd;
    if (!StartJob(session)) return false;
    // The front end is told last; the thread then only returns.
    session.jobThread->join();
    // A job that ended in an error also gets here, so callers check jobError too.
    return true;
}

void EngineSimTest::CheckOnly(std::initializer_list<const char*> checked) {
    for (int row = 0; row < modules.RowCount(); ++row) {
        bool on = false;
        // Earlier marks are overwritten: {"UX"} checks UX and clears the other rows, and a name
        // without a row is ignored.
        for (const char* module : checked) on = on || modules.RowText(row, 0) == module;
        modules.SetChecked(row, on);
    }
}

std::string EngineSimTest::Report(bool* ok) {
    // As the completion page: open the device again, then read it.
    (void)OpenSelectedDevice(Session().ChosenInstrument());
    // Goes through the process clock, so a clock that a test put over the fixture's own sees this
    // sleep.
    ProcessClock().SleepMs(200);
    PlainTextPane pane;
    const bool result = ReportInstalledConfiguration(Session(), pane);
    if (ok) *ok = result;
    return pane.Text();
}

std::string MaskedJobSeconds(const std::string& text) { return MaskedSeconds(text, "in "); }
