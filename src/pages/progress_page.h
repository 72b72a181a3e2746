#pragma once
// The progress page: shown while the job runs. Its status line, log pane
// and progress bar are the job's reporter; the job's end enables Next.

#include <atomic>
#include <memory>
#include <mutex>

#include <string>
#include <vector>

#include "engine/job_estimate_feed.h"
#include "engine/job_notifier.h"
#include "engine/job_reporter.h"
#include "pages/property_page.h"

namespace Ui {
class ProgressPage;
}
class QtTextPane;

class CProgressPage : public CPropertyPage, public JobNotifier, public JobReporter {
public:
    explicit CProgressPage(WizardNavigator& sheet);
    ~CProgressPage() override;

    bool OnSetActive() override;
    bool OnQueryCancel() override;

    // JobNotifier, called on the job thread.
    JobReporter& Reporter() override { return *this; }
    void JobEnded() override;

    // JobReporter: each call is carried out on the GUI thread while the
    // calling thread waits, so it returns once the widget shows the change.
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
    template <typename Work>
    void OnGuiThread(Work work);

    // The job thread's: shown when its text changes.
    void ShowEstimate();

    std::unique_ptr<Ui::ProgressPage> ui_;
    JobEstimateFeed feed_;
    std::string estimateShown_;
    std::unique_ptr<QtTextPane> log_;
    std::mutex handover_;
};
