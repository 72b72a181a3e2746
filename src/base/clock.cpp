/*
 * Supplies real and virtual time behind one interface. Real ticks come from the steady clock, real
 * wall time and FILETIME from the system clock; virtual time derives all three from one atomic
 * counter, so they move together. Callers get the current clock through an atomic pointer, with a
 * function-local system clock when none is installed.
 */
#include "base/clock.h"

#include <chrono>
#include <thread>

namespace {

// Seconds between 1601-01-01 and 1970-01-01.
constexpr uint64_t kFileTimeUnixEpochSeconds = 11'644'473'600ULL;

// Microseconds become 100 ns units: unixUs = 1 gives (11,644,473,600,000,000 + 1) * 10 =
// 116,444,736,000,000,010.
uint64_t FileTimeFromUnixMicros(uint64_t unixUs) { return (kFileTimeUnixEpochSeconds * 1'000'000ULL + unixUs) * 10ULL; }

SystemClock& TheSystemClock() {
    static SystemClock clock;
    return clock;
}

std::atomic<Clock*> gProcessClock{nullptr};

}  // namespace

uint64_t SystemClock::NowUs() {
    const auto since = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(since).count());
}

int64_t SystemClock::WallSeconds() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    return std::chrono::duration_cast<std::chrono::seconds>(since).count();
}

uint64_t SystemClock::FileTimeNow() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    return FileTimeFromUnixMicros(
        static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(since).count()));
}

void SystemClock::SleepUs(uint64_t us) { std::this_thread::sleep_for(std::chrono::microseconds(us)); }

VirtualClock::VirtualClock(uint64_t startUs, int64_t wallStartSeconds)
    : startUs_(startUs), wallStartSeconds_(wallStartSeconds), nowUs_(startUs) {}

// Part seconds are dropped: 1,999,999 us elapsed adds 1.
int64_t VirtualClock::WallSeconds() { return wallStartSeconds_ + static_cast<int64_t>(ElapsedUs() / 1'000'000); }

uint64_t VirtualClock::FileTimeNow() {
    return FileTimeFromUnixMicros(static_cast<uint64_t>(wallStartSeconds_) * 1'000'000ULL + ElapsedUs());
}

Clock& ProcessClock() {
    // Pairs with the release store in SetProcessClock: a thread that sees the pointer also sees
    // the clock constructed.
    Clock* clock = gProcessClock.load(std::memory_order_acquire);
    if (clock) return *clock;
    return TheSystemClock();
}

void SetProcessClock(Clock* clock) { gProcessClock.store(clock, std::memory_order_release); }
