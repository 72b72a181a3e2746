#pragma once
// The time seam. Every wait and every clock read in log, devicelink, engine
// and sim goes through a Clock, so tests can run hours of device time in
// milliseconds of real time.

#include <atomic>
#include <cstdint>

class Clock {
public:
    virtual ~Clock() = default;

    // Microseconds since an arbitrary origin; never goes backwards.
    virtual uint64_t NowUs() = 0;
    // Seconds of the wall clock, one-second resolution (elapsed times shown
    // to the operator are differences of this).
    virtual int64_t WallSeconds() = 0;
    // System time as a Windows FILETIME: 100 ns units since 1601-01-01 UTC.
    virtual uint64_t FileTimeNow() = 0;
    virtual void SleepUs(uint64_t us) = 0;

    // The 32-bit millisecond tick count; wraps after about 49.7 days, so
    // compare ticks only through unsigned differences.
    uint32_t TickMs() { return static_cast<uint32_t>(NowUs() / 1000); }
    void SleepMs(uint32_t ms) { SleepUs(uint64_t{ms} * 1000); }
};

// Steady clock for ticks and sleeps, system clock for wall time.
class SystemClock final : public Clock {
public:
    uint64_t NowUs() override;
    int64_t WallSeconds() override;
    uint64_t FileTimeNow() override;
    void SleepUs(uint64_t us) override;
};

// Sleeping advances virtual time at once. Safe to share between threads: a
// sleep on any thread moves time for all of them, as a faster world would.
class VirtualClock final : public Clock {
public:
    // Virtual time starts at startUs; a start just below 2^32 ms lets a test
    // see the tick counter wrap.
    explicit VirtualClock(uint64_t startUs = 0, int64_t wallStartSeconds = 1'700'000'000);

    uint64_t NowUs() override { return nowUs_.load(std::memory_order_acquire); }
    int64_t WallSeconds() override;
    uint64_t FileTimeNow() override;
    void SleepUs(uint64_t us) override { AdvanceUs(us); }

    void AdvanceUs(uint64_t us) { nowUs_.fetch_add(us, std::memory_order_acq_rel); }
    void AdvanceMs(uint32_t ms) { AdvanceUs(uint64_t{ms} * 1000); }
    // Total time spent in sleeps and advances since construction.
    uint64_t ElapsedUs() const { return nowUs_.load(std::memory_order_acquire) - startUs_; }

private:
    const uint64_t startUs_;
    const int64_t wallStartSeconds_;
    std::atomic<uint64_t> nowUs_;
};

// The clock of the whole process: a SystemClock unless a test or
// KPX_SIM_TIME=virtual installs another. The installed clock must outlive
// every user; passing nullptr restores the system clock.
Clock& ProcessClock();
void SetProcessClock(Clock* clock);

// Installs a clock for the life of a scope (tests).
class ScopedProcessClock {
public:
    explicit ScopedProcessClock(Clock& clock) : previous_(&ProcessClock()) { SetProcessClock(&clock); }
    ~ScopedProcessClock() { SetProcessClock(previous_); }
    ScopedProcessClock(const ScopedProcessClock&) = delete;
    ScopedProcessClock& operator=(const ScopedProcessClock&) = delete;

private:
    Clock* previous_;
};
