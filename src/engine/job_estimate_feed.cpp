#include "engine/job_estimate_feed.h"

#include <cmath>

#include "base/clock.h"
#include "base/format.h"

namespace {

// The longest the job goes without an event while it works: a power cycle's
// pause is 8.5 s, an erase block or a FIFO's worth of bytes far less.
constexpr double kStalledAfterSeconds = 15;

}  // namespace

JobEstimateFeed::JobEstimateFeed() : startUs_(ProcessClock().NowUs()) {}

bool JobEstimateFeed::Stalled() const { return estimate_.Planned() && Elapsed() - movedAt_ > kStalledAfterSeconds; }

double JobEstimateFeed::Elapsed() const { return static_cast<double>(ProcessClock().NowUs() - startUs_) / 1e6; }

void JobEstimateFeed::Planned(const std::vector<JobPart>& parts) {
    plannedParts_.clear();
    for (const JobPart& part : parts) plannedParts_.push_back(part.name);
    estimate_.Plan(parts, Elapsed());
    movedAt_ = Elapsed();
}

void JobEstimateFeed::ModuleStarted(std::string_view module) {
    // The n-th part started is the n-th planned one, as the job goes in order.
    const size_t index = partsStarted_++;
    movedAt_ = Elapsed();
    if (index < plannedParts_.size() && plannedParts_[index] == module)
        estimate_.PartStarted(static_cast<int>(index), Elapsed());
}

void JobEstimateFeed::StepCounted(JobStep step, uint32_t done) {
    movedAt_ = Elapsed();
    if (step == JobStep::Erase) estimate_.Erasing(done, Elapsed());
}

void JobEstimateFeed::StepEnded(JobStep step) {
    movedAt_ = Elapsed();
    if (step == JobStep::Erase) estimate_.EraseEnded(Elapsed());
    if (step == JobStep::Write) estimate_.WriteEnded(Elapsed());
}

void JobEstimateFeed::PowerCycleWaitStarted() {
    movedAt_ = Elapsed();
    estimate_.PowerCycleStarted(Elapsed());
}

void JobEstimateFeed::BytesWritten(int64_t written) {
    if (written != lastWritten_) movedAt_ = Elapsed();
    lastWritten_ = written;
    estimate_.BytesWritten(written, Elapsed());
}

void JobEstimateFeed::Ended() {
    if (!stopped_ && estimate_.Planned()) estimate_.JobEnded(Elapsed());
}

double JobEstimateFeed::Percent() { return estimate_.Percent(Elapsed()); }

double JobEstimateFeed::SecondsLeft() const { return estimate_.SecondsLeft(Elapsed()); }

std::string EstimateText(double percent, double secondsLeft) {
    const int shown = static_cast<int>(std::floor(percent));
    if (secondsLeft < 0) return Format("%d %% done", shown);
    const long seconds = std::lround(secondsLeft);
    return Format("%d %% done, %ld:%02ld left", shown, seconds / 60, seconds % 60);
}
