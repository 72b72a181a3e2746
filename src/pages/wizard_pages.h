#pragma once
// The seven pages of the wizard as the sheet sees them, over a PageView: what
// each page does when it is shown and when the operator moves on, the same
// for every front end. The Qt pages and the Windows dialog pages only bind
// their controls to a view.

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "devicelink/instrument.h"
#include "engine/job_estimate_feed.h"
#include "engine/job_notifier.h"
#include "engine/job_reporter.h"
#include "pages/device_list_page_logic.h"
#include "pages/wizard_navigator.h"

class PageView;

// The base of the seven: the sheet they live in and the view they show in.
class ViewedPage : public WizardPage {
public:
    ViewedPage(WizardNavigator& sheet, PageView& view) : pageSheet_(sheet), pageView_(view) {}

protected:
    WizardNavigator& Sheet() { return pageSheet_; }
    PageView& View() { return pageView_; }

private:
    WizardNavigator& pageSheet_;
    PageView& pageView_;
};

class OperationPageFlow final : public ViewedPage {
public:
    using ViewedPage::ViewedPage;
    bool OnSetActive() override;
    // Export mode never leaves the page: Next saves the package.
    bool OnWizardNext() override;
};

class DeviceListPageFlow final : public ViewedPage {
public:
    using ViewedPage::ViewedPage;
    bool OnSetActive() override;
    bool OnWizardNext() override;

private:
    std::vector<ScanRow> rows_;  // as listed
};

class ModulesPageFlow final : public ViewedPage {
public:
    using ViewedPage::ViewedPage;
    bool OnSetActive() override;
    bool OnWizardNext() override;
};

class RolesPageFlow final : public ViewedPage {
public:
    using ViewedPage::ViewedPage;
    bool OnSetActive() override;
    bool OnWizardNext() override;
};

class ReviewPageFlow final : public ViewedPage {
public:
    using ViewedPage::ViewedPage;
    bool OnSetActive() override;
    // Starts the job.
    bool OnWizardNext() override;
};

// Shown while the job runs: its status line, log pane, progress bar and
// estimate are the job's reporter; the job's end enables Next.
class ProgressPageFlow : public ViewedPage, public JobNotifier, public JobReporter {
public:
    using ViewedPage::ViewedPage;
    bool OnSetActive() override;
    bool OnQueryCancel() override;

    // JobNotifier, called on the job thread.
    JobReporter& Reporter() override { return *this; }
    void JobEnded() override;

    // JobReporter: each call is carried out on the view's thread while the
    // calling thread waits, so it returns once the view shows the change.
    void SetStatusLine(std::string_view text) override;
    void AppendLog(std::string_view text) override;
    void SetProgressRange(ProgressRange range) override;
    void SetProgressPosition(int16_t position) override;
    void Beep() override;
    // The whole job's share done and time left, as kpxupdate shows them:
    // the bar follows the bytes, which stand still through an erase.
    void SetProgressBytes(int64_t written, int64_t total) override;
    void JobPlanned(const std::vector<JobPart>& parts) override;
    void ModuleStarted(std::string_view module) override;
    void StepCounted(JobStep step, uint32_t done, uint32_t total) override;
    void StepEnded(JobStep step) override;
    void PowerCycleWaitStarted() override;
    void JobStopped() override;

    // Set by the job when it ends; never reset.
    std::atomic<bool> jobFinished{false};

private:
    // The job thread's: shown when its text changes.
    void ShowEstimate();

    JobEstimateFeed feed_;
    std::string estimateShown_;
    // The bar as the job set it: the estimate line shows its share.
    int barLower_ = 0;
    int barUpper_ = 100;
    int barPosition_ = 0;
};

class CompletionPageFlow final : public ViewedPage {
public:
    using ViewedPage::ViewedPage;
    bool OnSetActive() override;
};
