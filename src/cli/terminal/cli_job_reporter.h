#pragma once
// The update job's reports on a command line. Three forms: a progress bar
// on a terminal, plain lines for logs and pipes, JSON lines for programs.
// All of them keep the progress bar's range and position (the job reads
// them back around a power cycle) and the job's byte counts, and note the
// parts the job started.

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "engine/job_estimate_feed.h"
#include "engine/job_notifier.h"
#include "engine/job_reporter.h"

enum class ReportStyle { ProgressBar, PlainLines, JsonLines };

class CliJobReporter : public JobReporter {
public:
    CliJobReporter();
    void SetStatusLine(std::string_view text) override;
    void AppendLog(std::string_view text) override;
    void SetProgressRange(ProgressRange range) override;
    void SetProgressPosition(int16_t position) override;
    void SetProgressBytes(int64_t written, int64_t total) override;
    void JobPlanned(const std::vector<JobPart>& parts) override;
    void ModuleStarted(std::string_view module) override;
    void StepCounted(JobStep step, uint32_t done, uint32_t total) override;
    void StepEnded(JobStep step) override;
    void PowerCycleWaitStarted() override;
    void JobStopped() override { feed_.Stopped(); }
    void Beep() override { OnBeep(); }

    // Ends the progress display before the report is printed.
    virtual void Finish() { EndEstimate(); }

protected:
    // The job's bytes sent so far and its total, as the job told them.
    int64_t BytesWritten() const { return bytesWritten_; }
    int64_t TotalBytes() const { return totalBytes_; }
    // The bar's range and position as the job last set them.
    ProgressRange Range() const { return range_; }
    int16_t Position() const { return position_; }
    // Seconds since the job started, on the process clock.
    double Elapsed() const;
    // The whole job's share done (0..100, never lower than before) and the
    // seconds left (negative: not known), as the estimate stands now.
    double JobPercent();
    double SecondsLeft() const;
    // The write rate seen so far (0: none yet) and the step the job is in.
    double BytesPerSecond() const { return feed_.BytesPerSecond(); }
    int StepIndex() const { return feed_.StepIndex(); }
    // Tells the estimate the job is over: complete unless it stopped.
    void EndEstimate();
    bool Stopped() const { return feed_.WasStopped(); }
    // counter: the text shows a step's counter, which the job repeats many
    // times a second.
    virtual void OnStatus(std::string_view text, bool counter) = 0;
    virtual void OnLog(std::string_view text) = 0;
    virtual void OnProgress() = 0;
    virtual void OnBeep() {}

private:
    ProgressRange range_;
    int16_t position_ = 0;
    int64_t bytesWritten_ = 0;
    int64_t totalBytes_ = 0;
    JobEstimateFeed feed_;
    bool counterStatus_ = false;
};

// The progress page of the command line: publishes the reporter to the job
// and lets the main thread wait for the job's end.
class CliJobFrontEnd final : public JobNotifier {
public:
    explicit CliJobFrontEnd(CliJobReporter& reporter) : reporter_(reporter) {}
    JobReporter& Reporter() override { return reporter_; }
    void JobEnded() override;
    void WaitForEnd();

private:
    CliJobReporter& reporter_;
    std::mutex mutex_;
    std::condition_variable ended_;
    bool hasEnded_ = false;
};
