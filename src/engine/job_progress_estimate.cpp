/*
 * Lays the job out as a list of steps and moves through it as events arrive, to tell how much is
 * done and how long the rest will take. Plan comes first; after it MoveTo only goes forward, and
 * the counts that events bring go to Count. Count gathers the measured pace of erases and writes,
 * from which SecondsPerUnit, Overhead and StepLeft make up SecondsLeft. Percent instead uses
 * weights fixed at planning, so a changing pace does not shift it. The times passed in must all
 * come from one clock.
 */
#include "engine/job_progress_estimate.h"

#include <algorithm>
#include <cmath>

#include "base/wire_protocol.h"

namespace {

// A rate measured over less than this is mostly the polling's granularity.
constexpr double kMinimumBlocksSeen = 2;
constexpr double kMinimumBytesSeen = 65536;
// What was seen this many seconds of moving ago counts 1/e as much as what
// is seen now: long enough to smooth the polling's jitter, short enough to
// follow a machine that slows down within a tenth of a typical job.
constexpr double kRecentSeconds = 8;

}  // namespace

void JobProgressEstimate::Plan(const std::vector<JobPart>& parts, double now) {
    steps_.clear();
    auto add = [this](Kind kind, int part, double amount) {
        double weight = amount;
        if (kind == Kind::Erase) weight = amount * priors_.secondsPerBlock;
        if (kind == Kind::Write) weight = amount / priors_.bytesPerSecond;
        steps_.push_back({kind, part, amount, weight});
    };
    for (size_t i = 0; i < parts.size(); ++i) {
        const JobPart& part = parts[i];
        const int index = static_cast<int>(i);
        add(Kind::Wait, index, kPartSettleSeconds);
        add(Kind::Erase, index, part.eraseBlocks);
        if (part.separateHeader) {
            add(Kind::Write, index, part.bytes);
            add(Kind::Erase, index, 1);
            add(Kind::Write, index, kpx::isp::kFpgaHeaderBytes);
        } else {
            add(Kind::Write, index, part.bytes);
        }
        if (part.powerCycle) add(Kind::Wait, index, kPowerCycleWaitSeconds);
    }
    totalWeight_ = 0;
    for (const Step& step : steps_) totalWeight_ += step.weight;
    rates_[0] = rates_[1] = Rate{};
    current_ = 0;
    percent_ = 0;
    ended_ = false;
    if (!steps_.empty()) steps_[0].started = now;
}

// Goes forward only: a step at or behind the current one is ignored, so a late event cannot reopen
// work. A step equal to the step count is allowed and means past the end. Steps passed are
// credited in full, even if their last count never came.
void JobProgressEstimate::MoveTo(int step, double now) {
    if (step <= current_ || step > static_cast<int>(steps_.size())) return;
    for (int i = current_; i < step; ++i) {
        Step& passed = steps_[static_cast<size_t>(i)];
        if (!passed.over) {
            passed.over = true;
            passed.done = passed.amount;
            passed.spent = now - passed.started;
        }
    }
    current_ = step;
    if (current_ < static_cast<int>(steps_.size())) {
        Step& next = steps_[static_cast<size_t>(current_)];
        next.started = now;
        // Reports carry the job's running byte total, so this write counts from here: with
        // 1,000,000 bytes sent before it, a report of 1,200,000 is 200,000 of this step.
        if (next.kind == Kind::Write) bytesBase_ = lastBytes_;
    }
}

// Stops at the end of the current part, so a report cannot jump into the next one. With a separate
// header the steps run wait, erase, write, erase, write: once the first erase is over, the next
// erase count finds the header's erase and thereby ends the image write.
int JobProgressEstimate::NextOfKind(Kind kind) const {
    if (current_ >= static_cast<int>(steps_.size())) return -1;
    const int part = steps_[static_cast<size_t>(current_)].part;
    for (int i = current_; i < static_cast<int>(steps_.size()); ++i) {
        const Step& step = steps_[static_cast<size_t>(i)];
        if (step.part != part) return -1;
        if (step.kind == kind && !step.over) return i;
    }
    return -1;
}

void JobProgressEstimate::PartStarted(int part, double now) {
    for (int i = current_; i < static_cast<int>(steps_.size()); ++i) {
        if (steps_[static_cast<size_t>(i)].part == part) {
            MoveTo(i, now);
            return;
        }
    }
}

void JobProgressEstimate::Erasing(uint32_t blocksDone, double now) {
    const int step = NextOfKind(Kind::Erase);
    if (step < 0) return;
    MoveTo(step, now);
    Count(steps_[static_cast<size_t>(current_)], static_cast<double>(blocksDone), now);
}

void JobProgressEstimate::EraseEnded(double now) {
    const int step = NextOfKind(Kind::Erase);
    if (step < 0) return;
    // Matters when no count came: entering the erase first sets its start, so it ends with no time
    // spent rather than a time reckoned from zero.
    MoveTo(step, now);
    MoveTo(step + 1, now);
}

void JobProgressEstimate::BytesWritten(int64_t written, double now) {
    lastBytes_ = written;
    if (current_ >= static_cast<int>(steps_.size())) return;
    Step& step = steps_[static_cast<size_t>(current_)];
    if (step.kind != Kind::Write) return;
    Count(step, static_cast<double>(written - bytesBase_), now);
}

void JobProgressEstimate::WriteEnded(double now) {
    const int step = NextOfKind(Kind::Write);
    if (step < 0) return;
    MoveTo(step, now);
    MoveTo(step + 1, now);
}

void JobProgressEstimate::PowerCycleStarted(double now) {
    // The wait counts from here: the operator's time at the instruction is
    // no part of it.
    const int step = NextOfKind(Kind::Wait);
    if (step < 0) return;
    MoveTo(step, now);
    steps_[static_cast<size_t>(step)].started = now;
}

void JobProgressEstimate::JobEnded(double now) {
    MoveTo(static_cast<int>(steps_.size()), now);
    ended_ = true;
}

void JobProgressEstimate::Count(Step& step, double done, double now) {
    done = std::clamp(done, step.done, step.amount);
    // A repeated count returns before lastAt moves, which leaves a stall's seconds to the next
    // real move. It also keeps units above zero for the division below.
    if (done == step.done && step.firstDone >= 0) return;
    step.done = done;
    if (step.firstDone < 0) {
        step.firstDone = done;
        step.lastDone = done;
        step.lastAt = now;
        return;
    }
    // Counts that come at the same instant make one move with the next.
    const double seconds = now - step.lastAt;
    if (seconds <= 0) return;
    // Each move's pace weighs by the seconds it took, the older less: a stall
    // counts with the move that ends it.
    const double units = done - step.lastDone;
    const double decay = std::exp(-seconds / kRecentSeconds);
    Rate& rate = RateOf(step.kind);
    // For example, 4 blocks in 2 s and then 2 blocks in 2 s have paces of 0.5 and 1. The first
    // move decays by exp(-2/8), about 0.78, giving 2.78 / 3.56, or 0.78 s per block, where a plain
    // average would give 0.67.
    rate.paceSeconds = rate.paceSeconds * decay + seconds / units * seconds;
    rate.seconds = rate.seconds * decay + seconds;
    rate.seen += units;
    step.lastDone = done;
    step.lastAt = now;
}

double JobProgressEstimate::SecondsPerUnit(Kind kind) const {
    const Rate& rate = RateOf(kind);
    const double enough = kind == Kind::Erase ? kMinimumBlocksSeen : kMinimumBytesSeen;
    if (rate.seen >= enough && rate.seconds > 0) return rate.paceSeconds / rate.seconds;
    return kind == Kind::Erase ? priors_.secondsPerBlock : 1 / priors_.bytesPerSecond;
}

double JobProgressEstimate::Overhead(Kind kind) const {
    const double unit = SecondsPerUnit(kind);
    double sum = 0;
    int count = 0;
    for (int i = 0; i < current_ && i < static_cast<int>(steps_.size()); ++i) {
        const Step& step = steps_[static_cast<size_t>(i)];
        if (step.kind != kind || !step.over) continue;
        // An erase of 10 blocks that took 2.5 s at 0.2 s per block leaves 0.5 s of overhead. A
        // step quicker than today's pace counts as none.
        sum += std::max(step.spent - step.amount * unit, 0.0);
        ++count;
    }
    return count > 0 ? sum / count : 0;
}

double JobProgressEstimate::BytesPerSecond() const {
    double bytes = 0;
    double seconds = 0;
    for (const Step& step : steps_) {
        if (step.kind != Kind::Write || !step.over) continue;
        bytes += step.done;
        seconds += step.spent;
    }
    return seconds > 0 ? bytes / seconds : 0;
}

double JobProgressEstimate::StepLeft(const Step& step, double now) const {
    const double left = step.amount - step.done;
    switch (step.kind) {
        case Kind::Wait: return std::max(step.amount - (now - step.started), 0.0);
        case Kind::Erase:
        case Kind::Write: {
            const double unit = SecondsPerUnit(step.kind);
            // Counts done before the first one seen took their time too.
            const double elapsed = now - step.started + std::max(step.firstDone, 0.0) * unit;
            // The time this step spent beyond its counts at today's pace is
            // overhead already spent; a pace that changed makes it look
            // negative, and then none is spent.
            const double overheadSpent = std::max(elapsed - step.done * unit, 0.0);
            // For example, with 4 of 10 blocks done in 1.1 s at 0.2 s each and a usual overhead of
            // 0.5 s, 0.3 s of overhead is spent, so 1.2 + 0.2 = 1.4 s are left.
            return left * unit + std::max(Overhead(step.kind) - overheadSpent, 0.0);
        }
    }
    return 0;
}

double JobProgressEstimate::SecondsLeft(double now) const {
    if (steps_.empty()) return -1;
    if (ended_) return 0;
    double left = 0;
    for (int i = current_; i < static_cast<int>(steps_.size()); ++i) {
        const Step& step = steps_[static_cast<size_t>(i)];
        if (i == current_) {
            left += StepLeft(step, now);
        } else {
            // A step not yet entered still has a start of zero, which would make its wait look
            // long over. The copy starts now, so its full wait or overhead counts.
            Step ahead = step;
            ahead.started = now;
            left += StepLeft(ahead, now);
        }
    }
    return left;
}

// With the default priors, a part of 1,048,576 bytes weighs 0.5 s of wait, 2.56 s for 16 blocks
// and 0.52 s of write, so the end of its erase shows about 85 percent. The result is stored
// because later calls may not fall below it.
double JobProgressEstimate::Percent(double now) {
    if (ended_) return percent_ = 100;
    if (steps_.empty() || totalWeight_ <= 0) return percent_;
    double done = 0;
    for (int i = 0; i < static_cast<int>(steps_.size()) && i <= current_; ++i) {
        const Step& step = steps_[static_cast<size_t>(i)];
        double share = step.amount > 0 ? step.done / step.amount : 1;
        if (i == current_ && step.kind == Kind::Wait && step.amount > 0)
            share = std::min((now - step.started) / step.amount, 1.0);
        if (i < current_) share = 1;
        done += share * step.weight;
    }
    // Never the whole before the job says it ended.
    percent_ = std::max(percent_, std::min(done * 100 / totalWeight_, 99.9));
    return percent_;
}
