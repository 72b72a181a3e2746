/*
 * Carries data between the page logic and the view. On activation a page gets its state from the
 * logic, posts the buttons and copies the rest into controls; on Next it hands the operator's
 * choices back, and the logic decides whether to move on. The progress page is also the job's
 * reporter: calls on the job thread feed the estimate and reach the controls through the view's
 * thread. During the job those calls wait for the view, while the end of the job is posted.
 */
#include "pages/wizard_pages.h"

#include <optional>

#include "base/text_pane.h"
#include "engine/update_job.h"
#include "pages/completion_page_logic.h"
#include "pages/modules_page_logic.h"
#include "pages/operation_page_logic.h"
#include "pages/page_view.h"
#include "pages/progress_page_logic.h"
#include "pages/review_page_logic.h"
#include "pages/roles_page_logic.h"
#include "session/wizard_session.h"

bool OperationPageFlow::OnSetActive() {
    // The logic gets the pane and the tree directly, before it is known whether the page accepts;
    // a refusal then leaves the buttons and the other controls alone.
    const OperationPageView page = ActivateOperationPage(View().Pane(kComponentsPane), View().Roles(kExportRoleTree));
    if (!page.accepted) return false;
    Sheet().PostButtons(page.buttons);

    std::vector<std::vector<std::string>> rows;
    for (const FirmwarePackageRow& row : page.packages) rows.push_back({row.device, row.firmware});
    View().SetRows(kPackageTable, rows);
    View().SetText(kInstructionLine, page.instruction);
    View().SetChecked(kUpdateFirmwareCheck, page.updateFirmwareChecked);
    View().SetChecked(kChangeConfigurationCheck, page.changeConfigurationChecked);
    View().SetVisible(kUpdateFirmwareCheck, page.showOperationBoxes);
    View().SetVisible(kChangeConfigurationCheck, page.showOperationBoxes);
    View().SetVisible(kExportRoleTree, page.showRoleTree);
    View().SetEnabled(kExportRoleTree, page.roleTreeEnabled);
    return true;
}

bool OperationPageFlow::OnWizardNext() {
    if (Session().exportMode) {
        // Export mode never leaves the first page; Cancel ends it.
        if (const std::optional<std::string> path = View().AskSaveFile(ProposedExportFileName()))
            ExportMainPackage(*path);
        // False holds the sheet here, whether a file was chosen or the file dialog gave no path.
        return false;
    }
    return OperationPageNext(View().IsChecked(kUpdateFirmwareCheck), View().IsChecked(kChangeConfigurationCheck));
}

bool DeviceListPageFlow::OnSetActive() {
    // The list and its rows are emptied together before the new scan, so no entry of an earlier
    // scan stays selectable beside rows that no longer match.
    View().SetItems(kDeviceList, {});
    rows_.clear();
    const DeviceListView page = ActivateDeviceListPage();
    Sheet().PostButtons(page.buttons);
    // Must keep the order of the labels, because Next uses the list's index to look up the row.
    rows_ = page.scan.rows;
    View().SetItems(kDeviceList, page.scan.labels);
    if (page.selected >= 0) View().SelectItem(kDeviceList, page.selected);
    if (page.showMessage) View().SetText(kMessageLine, page.message);
    return page.accepted;
}

bool DeviceListPageFlow::OnWizardNext() {
    const int row = View().SelectedItem(kDeviceList);
    // No selection, or an index past the rows, reaches the logic as a null pointer, and the logic
    // gives the answer.
    const bool selected = row >= 0 && static_cast<size_t>(row) < rows_.size();
    return DeviceListNext(selected ? &rows_[static_cast<size_t>(row)] : nullptr);
}

bool ModulesPageFlow::OnSetActive() {
    const ModulesPageView page = ActivateModulesPage(View().Checks(kModuleList));
    Sheet().PostButtons(page.buttons);
    // A warning the operator must see before choosing: a second line under
    // the device, as long as the journal knows of an unfinished update.
    const std::string warning = page.unfinishedWarning.empty() ? "" : "\r\nWarning: " + page.unfinishedWarning;
    View().SetText(kDeviceLine, page.deviceLine + warning);
    // In restricted mode the plan is shown, but its choice is not the operator's.
    View().SetEnabled(kModuleList, page.listEnabled);
    // Has to happen before the return: the navigator reads the request as soon as a refusing
    // activation is over.
    if (page.requestPage >= 0) Sheet().SetActivePage(page.requestPage);
    return page.accepted;
}

bool ModulesPageFlow::OnWizardNext() { return ConfirmModuleChoice(View().Checks(kModuleList)); }

bool RolesPageFlow::OnSetActive() {
    const RolesPageView page = ActivateRolesPage(View().Roles(kRoleTree));
    Sheet().PostButtons(page.buttons);
    // The note about where the marks came from goes on a second line, and without a note there is
    // no empty line.
    View().SetText(kDeviceLine, page.rolesNote.empty() ? page.deviceLine : page.deviceLine + "\r\n" + page.rolesNote);
    if (page.requestPage >= 0) Sheet().SetActivePage(page.requestPage);
    return page.accepted;
}

bool RolesPageFlow::OnWizardNext() { return RolesPageNext(View().Roles(kRoleTree)); }

bool ReviewPageFlow::OnSetActive() {
    const ReviewTexts texts = ComposeReview(Session());
    View().SetText(kSummaryText, texts.summary);
    View().SetText(kPromptLine, texts.prompt);
    Sheet().PostButtons(texts.buttons);
    return true;
}

bool ReviewPageFlow::OnWizardNext() {
    // When the job doesn't start, the page stays and its buttons are left as they were.
    if (!StartJob(Session())) return false;
    // While the job runs no button is enabled: Finish alone now, then the
    // progress page posts an empty set.
    Sheet().PostButtons(kWizardFinish);
    return true;
}

bool ProgressPageFlow::OnSetActive() {
    // With an empty set the navigator refuses Next, Back and Finish; JobEnded later posts Next.
    Sheet().PostButtons(0);
    View().Pane(kLogPane).AppendLog(ProgressFirstLine(Session().DeviceLabel()));
    return true;
}

// The flag is atomic because the job thread sets it while the view's thread may be asking here.
bool ProgressPageFlow::OnQueryCancel() { return ProgressPageMayClose(jobFinished.load()); }

void ProgressPageFlow::JobEnded() {
    feed_.Ended();
    const JobResult result = Session().jobOutcome.result;
    // A stop takes precedence: if the feed was stopped and the result is a failure, the line still
    // reads as stopped. Any result other than a stop or a failure counts as completed.
    const EstimateState state = feed_.WasStopped() || result == JobResult::Stopped ? EstimateState::Stopped
                                : result == JobResult::Failure                    ? EstimateState::Failed
                                                                                  : EstimateState::Completed;
    // The percentage comes from the bar as last set, not from a fixed 100, so a job that ended
    // early keeps the share it reached. The -1 takes the place of the seconds left.
    std::string estimate = EstimateLineText(BarPercent(barLower_, barUpper_, barPosition_), -1, state);
    // Posted, never waited for: the view's thread may itself be waiting for
    // a box or a report to finish.
    jobFinished.store(true);
    // The text is moved into the closure because this function may have returned before the
    // closure runs. The page itself must live until then.
    View().PostToViewThread([this, estimate = std::move(estimate)] { View().SetText(kEstimateLine, estimate); });
    Sheet().PostButtons(kWizardNext);
    View().PostToViewThread([this] { Sheet().SetNextCaption(kCompletedCaption); });
}

void ProgressPageFlow::SetStatusLine(std::string_view text) {
    const std::string shown(text);
    // Capturing by reference works only because the call waits for the view; a posted call would
    // need its own copy.
    View().RunOnViewThread([&] { View().SetText(kStatusLine, shown); });
}

void ProgressPageFlow::AppendLog(std::string_view text) {
    View().RunOnViewThread([&] { View().Pane(kLogPane).AppendLog(text); });
}

void ProgressPageFlow::SetProgressRange(ProgressRange range) {
    // Kept here as well as in the view, so that ShowEstimate can work out the share without asking
    // the view's thread.
    barLower_ = range.lower;
    barUpper_ = range.upper;
    View().RunOnViewThread([&] { View().SetProgressRange(kProgressBar, range.lower, range.upper); });
}

void ProgressPageFlow::SetProgressPosition(int16_t position) {
    barPosition_ = position;
    View().RunOnViewThread([&] { View().SetProgressPosition(kProgressBar, position); });
    // Until the feed has a plan, only the bar moves and the estimate line is left alone.
    if (feed_.Planned()) ShowEstimate();
}

void ProgressPageFlow::Beep() {
    View().RunOnViewThread([&] { View().Beep(); });
}

void ProgressPageFlow::ShowEstimate() {
    (void)feed_.Percent();  // keeps the estimate's own share moving on
    std::string text = EstimateLineText(BarPercent(barLower_, barUpper_, barPosition_), feed_.SecondsLeft(),
                                        feed_.Stalled() ? EstimateState::WaitingForDevice : EstimateState::Running);
    // Each change makes the job thread wait for the view, so an unchanged text is dropped here.
    if (text == estimateShown_) return;
    estimateShown_ = std::move(text);
    View().RunOnViewThread([&] { View().SetText(kEstimateLine, estimateShown_); });
}

void ProgressPageFlow::SetProgressBytes(int64_t written, int64_t total) {
    (void)total;
    // Only the feed learns of the bytes. The percentage on the line comes from the bar's position,
    // so this call can change the time left or the waiting state but not the share.
    feed_.BytesWritten(written);
    ShowEstimate();
}

void ProgressPageFlow::JobPlanned(const std::vector<JobPart>& parts) {
    // The feed needs the plan before the first estimate is drawn from it.
    feed_.Planned(parts);
    ShowEstimate();
}

// Draws nothing itself; the line follows with the next step, byte count or bar position.
void ProgressPageFlow::ModuleStarted(std::string_view module) { feed_.ModuleStarted(module); }

void ProgressPageFlow::StepCounted(JobStep step, uint32_t done, uint32_t total) {
    (void)total;
    feed_.StepCounted(step, done);
    ShowEstimate();
}

void ProgressPageFlow::StepEnded(JobStep step) {
    feed_.StepEnded(step);
    ShowEstimate();
}

void ProgressPageFlow::PowerCycleWaitStarted() { feed_.PowerCycleWaitStarted(); }

// Only noted in the feed; JobEnded asks for it when it chooses the closing state.
void ProgressPageFlow::JobStopped() { feed_.Stopped(); }

bool CompletionPageFlow::OnSetActive() {
    // The report goes into the pane during this call, and the returned view carries just the
    // buttons and the outcome line.
    const CompletionView page = ActivateCompletionPage(View().Pane(kReportPane));
    Sheet().PostButtons(page.buttons);
    View().SetText(kOutcomeLine, page.outcome);
    return true;
}
