#include "cli/cli_job_reporter.h"

#include <utility>

#include "base/clock.h"

CliJobReporter::CliJobReporter() : startUs_(ProcessClock().NowUs()) {}

double CliJobReporter::Elapsed() const { return static_cast<double>(ProcessClock().NowUs() - startUs_) / 1e6; }

// The job tells its steps as events before the status or log text that
// shows them, or after it where the step ends with it.
void CliJobReporter::StepCounted(JobStep step, uint32_t done, uint32_t total) {
    (void)total;
    if (step == JobStep::Erase) estimate_.Erasing(done, Elapsed());
    counterStatus_ = true;
}

void CliJobReporter::StepEnded(JobStep step) {
    if (step == JobStep::Erase) estimate_.EraseEnded(Elapsed());
    if (step == JobStep::Write) estimate_.WriteEnded(Elapsed());
    // The next step begins: shown at once, not with the job's next report.
    OnProgress();
}

void CliJobReporter::PowerCycleWaitStarted() { estimate_.PowerCycleStarted(Elapsed()); }

void CliJobReporter::SetStatusLine(std::string_view text) { OnStatus(text, std::exchange(counterStatus_, false)); }

void CliJobReporter::AppendLog(std::string_view text) { OnLog(text); }

void CliJobReporter::SetProgressBytes(int64_t written, int64_t total) {
    bytesWritten_ = written;
    totalBytes_ = total;
    estimate_.BytesWritten(written, Elapsed());
}

void CliJobReporter::JobPlanned(const std::vector<JobPart>& parts) {
    plannedParts_.clear();
    for (const JobPart& part : parts) plannedParts_.push_back(part.name);
    estimate_.Plan(parts, Elapsed());
}

void CliJobReporter::ModuleStarted(std::string_view module) {
    // The n-th part started is the n-th planned one, as the job goes in order.
    const size_t index = partsStarted_++;
    if (index < plannedParts_.size() && plannedParts_[index] == module)
        estimate_.PartStarted(static_cast<int>(index), Elapsed());
}

double CliJobReporter::JobPercent() { return estimate_.Percent(Elapsed()); }

double CliJobReporter::SecondsLeft() const { return estimate_.SecondsLeft(Elapsed()); }

void CliJobReporter::EndEstimate() {
    if (!stopped_ && estimate_.Planned()) estimate_.JobEnded(Elapsed());
}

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
