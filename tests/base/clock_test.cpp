/*
 * Checks a VirtualClock, whose time moves by exactly the amount slept, the SystemClock, and the
 * process-wide clock that ScopedProcessClock replaces for the length of a scope. The virtual clock
 * takes its start in microseconds and its wall time in seconds.
 */
#include "base/clock.h"

#include <gtest/gtest.h>

#include <thread>

TEST(VirtualClock, SleepsAdvanceTimeAtOnce) {
    VirtualClock clock;
    const uint32_t start = clock.TickMs();
    clock.SleepMs(60'000);
    EXPECT_EQ(clock.TickMs() - start, 60'000u);
    EXPECT_EQ(clock.ElapsedUs(), 60'000'000u);
}

TEST(VirtualClock, TickCountWrapsAndUnsignedDifferencesSurvive) {
    // 5 ms before the 32-bit millisecond counter wraps.
    VirtualClock clock((uint64_t{1} << 32) * 1000 - 5000);
    // The start is 4294967291 ms, or 0xFFFFFFFB. Ten ms later the counter has passed zero and
    // shows 5, yet 5 - 0xFFFFFFFB is still 10 in unsigned 32-bit arithmetic.
    const uint32_t start = clock.TickMs();
    EXPECT_EQ(start, 0xFFFFFFFBu);
    clock.SleepMs(10);
    EXPECT_EQ(clock.TickMs(), 5u);
    EXPECT_EQ(clock.TickMs() - start, 10u);
}

TEST(VirtualClock, WallClockHasOneSecondResolution) {
    VirtualClock clock(0, 1000);
    clock.SleepMs(1999);
    // 1000 s plus 1.999 s is cut down to 1001, not rounded up.
    EXPECT_EQ(clock.WallSeconds(), 1001);
    clock.SleepMs(1);
    EXPECT_EQ(clock.WallSeconds(), 1002);
}

TEST(VirtualClock, FileTimeCountsHundredsOfNanosecondsSince1601) {
    VirtualClock clock(0, 0);  // the Unix epoch
    EXPECT_EQ(clock.FileTimeNow(), 116'444'736'000'000'000ULL);
    clock.SleepUs(1);
    // One microsecond is ten units of 100 ns.
    EXPECT_EQ(clock.FileTimeNow(), 116'444'736'000'000'010ULL);
}

TEST(VirtualClock, SleepsFromSeveralThreadsAllCount) {
    VirtualClock clock;
    std::thread a([&] {
        for (int i = 0; i < 1000; ++i) clock.SleepMs(1);
    });
    std::thread b([&] {
        for (int i = 0; i < 1000; ++i) clock.SleepMs(1);
    });
    a.join();
    b.join();
    // Two threads of 1000 sleeps at 1000 us each; an update lost between them would leave the sum
    // short.
    EXPECT_EQ(clock.ElapsedUs(), 2'000'000u);
}

TEST(ProcessClock, ScopedClockIsInstalledAndRemoved) {
    Clock& before = ProcessClock();
    VirtualClock clock;
    {
        ScopedProcessClock use(clock);
        EXPECT_EQ(&ProcessClock(), &clock);
    }
    EXPECT_EQ(&ProcessClock(), &before);
}

TEST(SystemClock, FileTimeIsAfter2020) {
    SystemClock clock;
    // 2020-01-01 as FILETIME.
    EXPECT_GT(clock.FileTimeNow(), 132'223'104'000'000'000ULL);
}
