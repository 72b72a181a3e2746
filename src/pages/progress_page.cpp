/*
 * Carries the job thread's reports to the progress widgets. Plain reports go straight to a widget
 * through OnGuiThread; counting reports first update feed_, and ShowEstimate then derives the text
 * from it. feed_ and estimateShown_ have no lock here because the reporter calls that use them
 * come from the job thread. The end of the job is posted instead of waited for, and is what opens
 * the way to Next.
 */
#include "pages/progress_page.h"

#include <QApplication>
#include <QMetaObject>
#include <QThread>

#include "pages/gui_thread.h"
#include "pages/progress_page_logic.h"
#include "pages/qt_text.h"
#include "pages/widget_views.h"
#include "session/wizard_session.h"
#include "ui_progress_page.h"

CProgressPage::CProgressPage(WizardNavigator& sheet)
    : CPropertyPage(sheet, kProgressPage), ui_(std::make_unique<Ui::ProgressPage>()) {
    ui_->setupUi(this);
    log_ = std::make_unique<QtTextPane>(ui_->edit1009_log);
}

CProgressPage::~CProgressPage() = default;

// Because the caller waits until the work has run, the lambdas below may capture locals and
// string_views by reference.
template <typename Work>
void CProgressPage::OnGuiThread(Work work) {
    RunOnObjectThread(this, handover_, work);
}

bool CProgressPage::OnSetActive() {
    // No button is offered until JobEnded posts Next.
    Sheet().PostButtons(0);
    log_->AppendLog(ProgressFirstLine(Session().DeviceLabel()));
    return true;
}

bool CProgressPage::OnQueryCancel() { return ProgressPageMayClose(jobFinished.load()); }

void CProgressPage::JobEnded() {
    feed_.Ended();
    // Computed on the job thread and copied into the lambda: the posted call may run after this
    // function has returned, and it must not read feed_ from the GUI thread.
    const QString estimate = ToDisplay(EstimateText(feed_.Percent(), feed_.SecondsLeft()));
    // Posted, never waited for: the GUI thread may itself be waiting for a
    // box or a report to finish.
    jobFinished.store(true);
    QMetaObject::invokeMethod(
        this, [this, estimate] { ui_->label_estimate->setText(estimate); }, Qt::QueuedConnection);
    // Next follows the store to jobFinished, so a close query made once the button is on already
    // sees the job as finished.
    Sheet().PostButtons(PSWIZB_NEXT);
    QMetaObject::invokeMethod(
        this, [this] { Sheet().SetNextCaption(kCompletedCaption); }, Qt::QueuedConnection);
}

void CProgressPage::SetStatusLine(std::string_view text) {
    const QString shown = ToDisplay(std::string(text));
    OnGuiThread([&] { ui_->label1005_status->setText(shown); });
}

void CProgressPage::AppendLog(std::string_view text) {
    OnGuiThread([&] { log_->AppendLog(text); });
}

void CProgressPage::SetProgressRange(ProgressRange range) {
    OnGuiThread([&] { ui_->progress1004_bar->setRange(range.lower, range.upper); });
}

void CProgressPage::SetProgressPosition(int16_t position) {
    OnGuiThread([&] { ui_->progress1004_bar->setValue(position); });
}

void CProgressPage::Beep() {
    OnGuiThread([] { QApplication::beep(); });
}

void CProgressPage::ShowEstimate() {
    std::string text = EstimateText(feed_.Percent(), feed_.SecondsLeft());
    // An unchanged text returns before the handover, which spares the job a wait on the GUI thread
    // for every small count.
    if (text == estimateShown_) return;
    estimateShown_ = std::move(text);
    const QString shown = ToDisplay(estimateShown_);
    OnGuiThread([&] { ui_->label_estimate->setText(shown); });
}

void CProgressPage::SetProgressBytes(int64_t written, int64_t total) {
    (void)total;
    feed_.BytesWritten(written);
    ShowEstimate();
}

void CProgressPage::JobPlanned(const std::vector<JobPart>& parts) {
    feed_.Planned(parts);
    ShowEstimate();
}

// Only recorded; the estimate line is redrawn with the next plan, byte count, step count or step
// end.
void CProgressPage::ModuleStarted(std::string_view module) { feed_.ModuleStarted(module); }

void CProgressPage::StepCounted(JobStep step, uint32_t done, uint32_t total) {
    (void)total;
    feed_.StepCounted(step, done);
    ShowEstimate();
}

// The feed is updated first, so the text already includes the finished step.
void CProgressPage::StepEnded(JobStep step) {
    feed_.StepEnded(step);
    ShowEstimate();
}

// As with ModuleStarted, the feed takes note and the shown text stays as it is.
void CProgressPage::PowerCycleWaitStarted() { feed_.PowerCycleWaitStarted(); }

void CProgressPage::JobStopped() { feed_.Stopped(); }
