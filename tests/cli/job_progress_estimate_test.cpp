#include <gtest/gtest.h>

#include "engine/job_progress_estimate.h"

namespace {

// Two parts: a small one that ends in a power cycle and a large FPGA image.
// Priors 0.1 s per block and 1 MB/s; the device runs at half speed.
std::vector<JobPart> TwoParts() { return {{"UX", 1'000'000, 16, false, true}, {"MC", 4'000'000, 62, true, false}}; }

constexpr ProgressPriors kPriors{0.1, 1e6};

}  // namespace

TEST(JobProgressEstimate, WeighsEveryStepByItsExpectedTimeAndNeverGoesBack) {
    JobProgressEstimate estimate(kPriors);
    EXPECT_LT(estimate.SecondsLeft(0), 0) << "unknown before the plan";
    estimate.Plan(TwoParts(), 0);
    // Expected: 0.5 + 1.6 + 1 + 8.5 | 0.5 + 6.2 + 4 + 0.1 + 0.065536 seconds.
    const double total = 0.5 + 1.6 + 1.0 + 8.5 + 0.5 + 6.2 + 4.0 + 0.1 + 0.065536;
    EXPECT_NEAR(estimate.SecondsLeft(0), total, 1e-6);

    estimate.PartStarted(0, 0);
    EXPECT_NEAR(estimate.Percent(0.25), 0.25 * 100 / total, 1e-6) << "a fixed wait counts by the clock";
    // The erase shows from its first count on: 2 blocks at 0.5 s, 10 at
    // 2.1 s, so 0.2 s a block; the rest at that rate, the blocks of the next
    // part too; the writes still at the prior.
    estimate.Erasing(2, 0.5);
    EXPECT_NEAR(estimate.Percent(0.5), (0.5 + 0.2) * 100 / total, 1e-6);
    estimate.Erasing(10, 2.1);
    const double leftAt21 = 6 * 0.2 + 1.0 + 8.5 + 0.5 + 63 * 0.2 + 4.0 + 0.065536;
    EXPECT_NEAR(estimate.SecondsLeft(2.1), leftAt21, 1e-6);
    estimate.EraseEnded(3.7);
    // Half the bytes in 1 s: 0.5 MB/s from here on.
    estimate.BytesWritten(500'000, 4.7);
    EXPECT_NEAR(estimate.SecondsLeft(4.7), 0.5 + 8.5 + 0.5 + 63 * 0.2 + 4.0 + 0.065536, 1e-6)
        << "the prior until enough moved";
    const double rate = estimate.Percent(4.7);
    estimate.BytesWritten(400'000, 4.8);  // a count that went back moves nothing
    EXPECT_GE(estimate.Percent(4.8), rate);
    estimate.BytesWritten(1'000'000, 5.7);
    estimate.WriteEnded(5.7);
    // The operator's time at the instruction is no part of the wait.
    const double beforePrompt = estimate.Percent(5.7);
    estimate.PowerCycleStarted(65.7);
    EXPECT_NEAR(estimate.Percent(65.7), beforePrompt, 1e-9);
    // The erase and the write took no time besides their blocks and bytes.
    EXPECT_NEAR(estimate.SecondsLeft(69.7), 4.5 + 0.5 + 63 * 0.2 + (4e6 + 65536) / 0.5e6, 1e-6);
    EXPECT_GT(estimate.Percent(69.7), beforePrompt);

    estimate.PartStarted(1, 74.2);
    estimate.JobEnded(120);
    EXPECT_EQ(estimate.Percent(120), 100);
    EXPECT_EQ(estimate.SecondsLeft(120), 0);
}

TEST(JobProgressEstimate, FpgaImageErasesItsHeaderBlockAgainAfterTheBody) {
    JobProgressEstimate estimate(kPriors);
    estimate.Plan({{"BF", 200'000, 4, true, false}}, 0);
    estimate.PartStarted(0, 0);
    estimate.Erasing(2, 0.9);
    estimate.EraseEnded(1.3);
    estimate.BytesWritten(200'000, 1.5);
    const int bodyStep = estimate.StepIndex();
    estimate.WriteEnded(1.5);
    // The header: the job takes its 64 KiB back off the count and sends them again.
    estimate.BytesWritten(200'000 - 65'536, 1.5);
    estimate.Erasing(0, 1.6);
    EXPECT_GT(estimate.StepIndex(), bodyStep) << "a second erase is a new phase";
    estimate.EraseEnded(1.7);
    estimate.BytesWritten(200'000 - 32'768, 1.8);
    const double percent = estimate.Percent(1.8);
    EXPECT_GT(percent, 90);
    EXPECT_LT(percent, 100) << "never the whole before the end";
    EXPECT_GT(estimate.SecondsLeft(1.8), 0);
}

TEST(JobProgressEstimate, AStoppedJobKeepsItsShare) {
    JobProgressEstimate estimate(kPriors);
    estimate.Plan(TwoParts(), 0);
    estimate.PartStarted(0, 0);
    estimate.Erasing(8, 1.0);
    const double percent = estimate.Percent(1.0);
    EXPECT_GT(percent, 0);
    EXPECT_NEAR(estimate.Percent(50), percent, 1e-9) << "time alone moves no erase";
}

TEST(JobProgressEstimate, FollowsAPaceThatChangesWithinTheJob) {
    // 200 blocks at 0.1 s, then the machine comes under load: 0.3 s a block.
    // An average over the whole erase would still say 0.13 s after 40 more.
    JobProgressEstimate estimate(kPriors);
    estimate.Plan({{"MC", 0, 400, false, false}}, 0);
    estimate.PartStarted(0, 0);
    double now = 0.5;
    for (uint32_t block = 1; block <= 240; ++block) {
        now += block <= 200 ? 0.1 : 0.3;
        estimate.Erasing(block, now);
    }
    EXPECT_GT(estimate.SecondsLeft(now), 160 * 0.25);
    EXPECT_LE(estimate.SecondsLeft(now), 160 * 0.3 + 1e-6);

    // And back, after as many seconds at the old pace.
    for (uint32_t block = 241; block <= 360; ++block) {
        now += 0.1;
        estimate.Erasing(block, now);
    }
    EXPECT_LT(estimate.SecondsLeft(now), 40 * 0.15);
}
