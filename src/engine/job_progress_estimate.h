#pragma once
// The whole update job's progress and time left, from what the job reports.
// Each step of the job (a fixed wait, an erase, a write) weighs by its
// expected time, so the share done never goes backwards and means the same
// all through. The time left is the work still ahead at the rates seen so
// far: blocks at the erase rate, bytes at the write rate, plus the fixed
// waits. The rates weigh what was seen recently more than what was seen long
// ago, so a machine that comes under load (or is freed of it) is followed
// within a few seconds of the job. Times are seconds on the caller's clock.

#include <cstdint>
#include <vector>

#include "engine/job_parts.h"

// The rates assumed before the job has shown its own.
struct ProgressPriors {
    double secondsPerBlock = 0.16;
    double bytesPerSecond = 2e6;
};

class JobProgressEstimate {
public:
    explicit JobProgressEstimate(ProgressPriors priors = {}) : priors_(priors) {}

    void Plan(const std::vector<JobPart>& parts, double now);
    bool Planned() const { return !steps_.empty(); }

    // Events of the job, in the order it sends them.
    void PartStarted(int part, double now);
    void Erasing(uint32_t blocksDone, double now);
    void EraseEnded(double now);
    void BytesWritten(int64_t written, double now);
    void WriteEnded(double now);
    void PowerCycleStarted(double now);
    void JobEnded(double now);

    // Share of the whole job done, 0..100, never lower than before.
    double Percent(double now);
    // Seconds of work left; negative while nothing is planned.
    double SecondsLeft(double now) const;
    // Index of the step the job is in: changes at each phase.
    int StepIndex() const { return current_; }
    // The write rate seen so far, bytes per second (0: none seen yet).
    double BytesPerSecond() const;

private:
    enum class Kind { Wait, Erase, Write };
    struct Step {
        Kind kind;
        int part;
        double amount;    // seconds, blocks or bytes
        double weight;    // expected seconds, by the priors
        double done = 0;  // of amount
        double started = 0;
        double spent = 0;  // seconds, once the step is over
        bool over = false;
        // The first count seen, and the latest that moved in time, with when.
        double firstDone = -1, lastDone = 0, lastAt = 0;
    };

    // Makes `step` the current one, the steps before it over.
    void MoveTo(int step, double now);
    // The first step not over of that kind in the current part, or -1.
    int NextOfKind(Kind kind) const;
    void Count(Step& step, double done, double now);
    // Seconds per block or byte as the counts moved, recent moves weighing
    // more; the prior until they moved far enough; and the seconds each erase or write takes besides
    // (status polls, the device finishing), as the steps over took them.
    double SecondsPerUnit(Kind kind) const;
    double Overhead(Kind kind) const;
    double StepLeft(const Step& step, double now) const;

    // A kind's moves so far: the seconds per unit of each, weighed by the
    // seconds it took, each older second counting less.
    struct Rate {
        double paceSeconds = 0;  // sum of pace times seconds, decayed
        double seconds = 0;      // decayed alike
        double seen = 0;         // every unit seen, not decayed
    };
    Rate& RateOf(Kind kind) { return rates_[kind == Kind::Erase ? 0 : 1]; }
    const Rate& RateOf(Kind kind) const { return rates_[kind == Kind::Erase ? 0 : 1]; }

    ProgressPriors priors_;
    Rate rates_[2];
    std::vector<Step> steps_;
    int current_ = 0;
    int64_t bytesBase_ = 0;  // the job's byte count when the current write began
    int64_t lastBytes_ = 0;
    double totalWeight_ = 0;
    double percent_ = 0;
    bool ended_ = false;
};
