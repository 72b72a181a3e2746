#include "cli/cli_job_reporter.h"

void CliJobReporter::SetStatusLine(std::string_view text) { OnStatus(text); }

void CliJobReporter::AppendLog(std::string_view text) { OnLog(text); }

void CliJobReporter::SetProgressBytes(int64_t written, int64_t total) {
    bytesWritten_ = written;
    totalBytes_ = total;
}

void CliJobReporter::ModuleStarted(std::string_view module) { partsStarted_.emplace_back(module); }

void CliJobReporter::SetProgressRange(ProgressRange range) {
    range_ = range;
    OnProgress();
}

void CliJobReporter::SetProgressPosition(int16_t position) {
    position_ = position;
    OnProgress();
}

int CliJobReporter::Percent() const {
    const int span = static_cast<int>(range_.upper) - static_cast<int>(range_.lower);
    if (span <= 0) return 0;
    const int done = static_cast<int>(position_) - static_cast<int>(range_.lower);
    if (done <= 0) return 0;
    return done >= span ? 100 : done * 100 / span;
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
