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

#include "engine/job_notifier.h"
#include "engine/job_reporter.h"

enum class ReportStyle { ProgressBar, PlainLines, JsonLines };

class CliJobReporter : public JobReporter {
public:
    void SetStatusLine(std::string_view text) override;
    void AppendLog(std::string_view text) override;
    void SetProgressRange(ProgressRange range) override;
    ProgressRange GetProgressRange() override { return range_; }
    void SetProgressPosition(int16_t position) override;
    int16_t GetProgressPosition() override { return position_; }
    void SetProgressBytes(int64_t written, int64_t total) override;
    void ModuleStarted(std::string_view module) override;
    void Beep() override { OnBeep(); }

    // The modules whose part the job started, by slot name, in order.
    const std::vector<std::string>& PartsStarted() const { return partsStarted_; }
    // Ends the progress display before the report is printed.
    virtual void Finish() {}

protected:
    // Percent of the bar's range, 0..100.
    int Percent() const;
    // The job's bytes sent so far and its total, as the job told them.
    int64_t BytesWritten() const { return bytesWritten_; }
    int64_t TotalBytes() const { return totalBytes_; }
    virtual void OnStatus(std::string_view text) = 0;
    virtual void OnLog(std::string_view text) = 0;
    virtual void OnProgress() = 0;
    virtual void OnBeep() {}

private:
    ProgressRange range_;
    int16_t position_ = 0;
    int64_t bytesWritten_ = 0;
    int64_t totalBytes_ = 0;
    std::vector<std::string> partsStarted_;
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
