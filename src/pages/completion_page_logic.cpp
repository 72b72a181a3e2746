#include "pages/completion_page_logic.h"

#include "base/clock.h"
#include "engine/module_plan.h"
#include "pages/wizard_navigator.h"
#include "session/session_device.h"
#include "session/wizard_session.h"

namespace {

// The instrument settles after being reopened before it answers reads.
constexpr uint32_t kReopenSettleMs = 200;

}  // namespace

std::string JobOutcomeText(bool reportOk, const std::string& jobError) {
    if (!reportOk) return "FAILURE";
    if (!jobError.empty()) return "FAILURE: " + jobError;
    return kSuccessText;
}

CompletionView ActivateCompletionPage(TextPane& report) {
    WizardSession& session = Session();
    CompletionView view;
    view.buttons = PSWIZB_FINISH;
    // A device gone for good shows as a failed report below.
    OpenSelectedDevice(session.ChosenInstrument());
    ProcessClock().SleepMs(kReopenSettleMs);
    const bool reportOk = ReportInstalledConfiguration(Session(), report);
    view.outcome = JobOutcomeText(reportOk, session.jobError);
    return view;
}
