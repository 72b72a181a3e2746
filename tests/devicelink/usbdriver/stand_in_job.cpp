/*
 * Drives a whole update job against the bus the process has installed, going through the wizard's
 * pages without their windows. The fixture's constructor sets the transaction number, the bound
 * device, the images and the clock to a known start; RunJob then loads, opens, plans, starts the
 * job thread, waits for it and opens the instrument a second time. The stages pass their results
 * on through the global Session(), so their order matters. A failed load or open returns at once,
 * with the later fields of StandInJobRun at their defaults.
 */
#include "stand_in_job.h"
#include "devicelink/instrument.h"

#include <stdlib.h>

#include <filesystem>

#include "base/plain_text_pane.h"
#include "devicelink/cypress_report.h"
#include "devicelink/device_label.h"
#include "devicelink/transaction_number.h"
#include "devicelink/usbdriver/usb_driver.h"
#include "engine/module_plan.h"
#include "engine/recording_job_reporter.h"
#include "engine/update_job.h"
#include "firmware/plain_check_list.h"
#include "firmware/plain_role_tree.h"
#include "session/session_device.h"
#include "session/session_images.h"
#include "session/wizard_session.h"

namespace {

// 69632 bytes, so 4096 of them lie past the first 64 KiB.
constexpr size_t kBitstreamBytes = 65536 + 4096;

class OperatorAtTheBench final : public Prompter {
public:
    explicit OperatorAtTheBench(const std::function<void()>& beforeAnswer) : beforeAnswer_(beforeAnswer) {}

    PromptAnswer Ask(const Prompt& prompt) override {
        if (beforeAnswer_) beforeAnswer_();
        asked.push_back(prompt.text);
        if (prompt.buttons != PromptButtons::YesNo) return PromptAnswer::Ok;
        // The count rises before the comparison: questions 1 to 3 get Yes, the fourth and later
        // ones No, which ends a retry loop.
        return ++retries_ <= kRetries ? PromptAnswer::Yes : PromptAnswer::No;
    }

    std::vector<std::string> asked;

private:
    static constexpr int kRetries = 3;
    // A reference, so the function must outlive the prompter; RunJob's parameter does.
    const std::function<void()>& beforeAnswer_;
    int retries_ = 0;
};

}  // namespace

StandInJobTest::StandInJobTest()
    : mc_(MakePackage({{4, 0x100}, {11, 0x100}, {5, 0x100}, {8, 0x100}, {7, 0x100}, {9, 0x100}}, 0x000207)),
      bf_(MakeBitstream(0xFF113543, kBitstreamBytes)),
      table_(StandInResources(bf_, mc_)),
      resources_(table_),
      useClock_(clock) {
    SetTransactionNumberForTest(0);
    ResetBoundDeviceForTest();
    char pattern[] = "/tmp/kpx-standinjob-XXXXXX";
    // mkdtemp writes the final name into the array, which therefore can't be a string constant.
    runtimeDir_ = mkdtemp(pattern);
    setenv("XDG_RUNTIME_DIR", runtimeDir_.c_str(), 1);
}

StandInJobTest::~StandInJobTest() {
    // Runs while the clock and resource members still exist; they are destroyed after this body.
    ResetSession();
    std::error_code ignored;
    std::filesystem::remove_all(runtimeDir_, ignored);
}

StandInJobRun StandInJobTest::RunJob(const std::function<void()>& beforeAnswer) {
    StandInJobRun run;
    OperatorAtTheBench atTheBench(beforeAnswer);
    ScopedPrompter useOperator(atTheBench);

    // The operation page, the device list, the modules and roles pages.
    PlainTextPane loading;
    run.imagesLoaded = LoadImages(loading, "");
    run.opened = run.imagesLoaded && OpenSelectedDevice({.serial = "A1B2C3D4", .model = "KPX-630"});
    if (!run.opened) return run;
    PlainCheckList modules;
    BuildModulePlan(Session(), modules);
    for (int row = 0; row < modules.RowCount(); ++row) {
        modules.SetChecked(row, true);
        run.planned.push_back(modules.RowText(row, 0));
    }
    PlainRoleTree roles;
    FillRoleTree(roles);

    // The review page's Next: the job on its own thread.
    RecordingJobFrontEnd frontEnd;
    Session().progressPage = &frontEnd;
    run.started = StartJob(Session());
    if (run.started) {
        frontEnd.WaitForEnd();
        // The thread has to be finished before its results are read and the local frontEnd goes
        // away.
        Session().jobThread->join();
    }
    run.jobError = Session().jobError;
    run.log = frontEnd.reporter.Log();
    run.asked = atTheBench.asked;

    // The completion page opens the instrument again and reads it.
    if (OpenSelectedDevice(Session().ChosenInstrument())) {
        PlainTextPane report;
        run.reportRead = ReportInstalledConfiguration(Session(), report);
        run.report = report.Text();
    }
    // The session must not keep a pointer to the local frontEnd.
    Session().progressPage = nullptr;
    return run;
}
