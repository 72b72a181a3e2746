#include "pages/completion_page_logic.h"

#include "base/clock.h"
#include "engine/module_plan.h"
#include "engine/update_journal.h"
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

CompletionView ReadCompletion(TextPane& report) {
    WizardSession& session = Session();
    CompletionView view;
    view.buttons = kWizardFinish;
    // A device gone for good shows as a failed report below.
    OpenSelectedDevice(session.ChosenInstrument());
    ProcessClock().SleepMs(kReopenSettleMs);
    const InstalledConfiguration installed = ReadInstalledConfiguration(session);
    view.reportOk = ReportInstalledConfiguration(session, installed, report);
    JobOutcome& outcome = session.jobOutcome;
    AccountInstalledVersions(session, installed, outcome);
    // An instrument that does not show what it holds has not shown success.
    if (outcome.result == JobResult::Success && !view.reportOk) outcome.result = JobResult::Failure;
    view.outcome = JobOutcomeText(view.reportOk, session.jobError);
    return view;
}

CompletionView ActivateCompletionPage(TextPane& report) {
    const CompletionView view = ReadCompletion(report);
    JournalSessionUpdateEnd();
    return view;
}

void JournalSessionUpdateEnd() {
    WizardSession& session = Session();
    if (session.journalProgram.empty()) return;
    std::string problem;
    if (!JournalUpdateEnd(session.ChosenInstrument(), session.jobOutcome, session.journalProgram, problem))
        session.journalProblem = problem;
}
