#include "cli/terminal/cli_job_reporter.h"

#include <utility>


CliJobReporter::CliJobReporter() = default;

double CliJobReporter::Elapsed() const { return feed_.Elapsed(); }

// The job tells its steps as events before the status or log text that
// shows them, or after it where the step ends with it.
void CliJobReporter::StepCounted(JobStep step, uint32_t done, uint32_t total) {
    (void)total;
    feed_.StepCounted(step, done);
    counterStatus_ = true;
}

void CliJobReporter::StepEnded(JobStep step) {
    feed_.StepEnded(step);
    // The next step begins: shown at once, not with the job's next report.
    OnProgress();
}

void CliJobReporter::PowerCycleWaitStarted() { feed_.PowerCycleWaitStarted(); }

void CliJobReporter::SetStatusLine(std::string_view text) { OnStatus(text, std::exchange(counterStatus_, false)); }

void CliJobReporter::AppendLog(std::string_view text) { OnLog(text); }

void CliJobReporter::SetProgressBytes(int64_t written, int64_t total) {
    bytesWritten_ = written;
    totalBytes_ = total;
    feed_.BytesWritten(written);
}

void CliJobReporter::JobPlanned(const std::vector<JobPart>& parts) { feed_.Planned(parts); }

void CliJobReporter::ModuleStarted(std::string_view module) { feed_.ModuleStarted(module); }

double CliJobReporter::JobPercent() { return feed_.Percent(); }

// A stalled device has no time left to tell: the estimate's would only grow.
double CliJobReporter::SecondsLeft() const { return feed_.Stalled() ? -1 : feed_.SecondsLeft(); }

void CliJobReporter::EndEstimate() { feed_.Ended(); }

void CliJobReporter::SetProgressRange(ProgressRange range) {
    range_ = range;
    OnProgress();
}

void CliJobReporter::SetProgressPosition(int16_t position) {
    position_ = position;
    OnProgress();
}

void CliJobFrontEnd::JobEnded() {
    std::lock_guard lock(mutex_);
    hasEnded_ = true;
    ended_.notify_all();
}

void CliJobFrontEnd::WaitForEnd() {
    std::unique_lock lock(mutex_);
    ended_.wait(lock, [this] { return hasEnded_; });
}
