#pragma once
// The job's events, as a JobReporter hears them, fed to the whole-job
// estimate: what both front ends do to show the share done and the time
// left (the wizard's progress page and kpxupdate's progress line). Times
// are seconds since the feed was made, on the process clock.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/job_progress_estimate.h"
#include "engine/job_reporter.h"

class JobEstimateFeed {
public:
    JobEstimateFeed();

    void Planned(const std::vector<JobPart>& parts);
    void ModuleStarted(std::string_view module);
    void StepCounted(JobStep step, uint32_t done);
    void StepEnded(JobStep step);
    void PowerCycleWaitStarted();
    void BytesWritten(int64_t written);
    void Stopped() { stopped_ = true; }
    // The job is over: complete unless it stopped.
    void Ended();

    double Percent();
    // Negative while not known.
    double SecondsLeft() const;
    double BytesPerSecond() const { return estimate_.BytesPerSecond(); }
    int StepIndex() const { return estimate_.StepIndex(); }
    bool WasStopped() const { return stopped_; }
    bool Planned() const { return estimate_.Planned(); }
    // Seconds since the feed was made.
    double Elapsed() const;
    // Nothing has moved for longer than the estimate can judge (a stalled
    // device): its time left would only grow.
    bool Stalled() const;

private:
    uint64_t startUs_;
    JobProgressEstimate estimate_;
    std::vector<std::string> plannedParts_;
    size_t partsStarted_ = 0;
    double movedAt_ = 0;  // the last event that moved the job on
    int64_t lastWritten_ = -1;
    bool stopped_ = false;
};

// "60 % done, 1:12 left"; without the time while it is not known.
std::string EstimateText(double percent, double secondsLeft);
