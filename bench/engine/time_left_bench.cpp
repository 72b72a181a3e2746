// How well the time left follows a machine whose speed changes during the
// job. A KPX-630-sized job (UX, UF, BF with power cycles, then the 26 MB main
// package) is fed to JobProgressEstimate block by block and chunk by chunk in
// simulated seconds; at every 2 % of the whole job the time left it gives is
// compared with the time the job really still took.
//
// Counters, over every 2 % of the job from 30 % on while at least 10 s are
// left (nearer the end a tenth of a second is already many per cent):
//   latePct   the worst lateness, in % of the time really left
//   lateS     the worst lateness in seconds
//   earlyPct  the worst estimate too long, in % of the time really left
//   meanPct   the mean error either way, in % of the time really left: how
//             soon a change of pace is followed (the worst is the moment
//             of the change, which nothing can foresee)
//
// Scenarios (the argument): 0 the device runs at the priors throughout;
// 1 the host comes under load at 40 s (about a third of the job) and every
// block and byte takes 1.6 times as long from there, as the polls and the
// transfers wait for the processor; 2 that load goes away again at 80 s, in
// the main package's erase; 3 the instrument erases 1.4 times slower than
// the priors and the bytes go at 0.7 times their speed, all through.
//
// Run: build/bench/engine/time_left_bench

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/job_parts.h"
#include "engine/job_progress_estimate.h"

namespace {

constexpr ProgressPriors kPriors{0.16, 2e6};
constexpr double kChunkBytes = 65536;

std::vector<JobPart> Kpx630Job() {
    return {{"UX", 600'000, 10, false, true},
            {"UF", 400'000, 7, false, true},
            {"BF", 3'408'627, 53, true, true},
            {"MC", 26'000'000, 397, true, false}};
}

// A factor on the time each block (erase) or byte (write) takes.
double Slowness(int scenario, bool erase, double now) {
    switch (scenario) {
        case 1: return now >= 40 ? 1.6 : 1.0;
        case 2: return now >= 40 && now < 80 ? 1.6 : 1.0;
        case 3: return erase ? 1.4 : 1 / 0.7;
        default: return 1.0;
    }
}

struct Sample {
    double percent;
    double at;
    double estimate;
};

// Runs the job through the estimate; returns the time left it gave at each
// 2 % step, and the job's end.
std::vector<Sample> RunJob(int scenario, double& end) {
    JobProgressEstimate estimate(kPriors);
    const std::vector<JobPart> parts = Kpx630Job();
    double now = 0;
    estimate.Plan(parts, now);
    std::vector<Sample> samples;
    int nextStep = 1;
    auto look = [&] {
        const double percent = estimate.Percent(now);
        while (nextStep < 50 && percent >= nextStep * 2) {
            samples.push_back({percent, now, estimate.SecondsLeft(now)});
            ++nextStep;
        }
    };
    auto erase = [&](uint32_t blocks) {
        for (uint32_t block = 1; block <= blocks; ++block) {
            now += kPriors.secondsPerBlock * Slowness(scenario, true, now);
            estimate.Erasing(block, now);
            look();
        }
        estimate.EraseEnded(now);
    };
    int64_t sent = 0;
    auto write = [&](double bytes) {
        for (double done = 0; done < bytes;) {
            const double chunk = std::min(kChunkBytes, bytes - done);
            now += chunk / kPriors.bytesPerSecond * Slowness(scenario, false, now);
            done += chunk;
            sent += static_cast<int64_t>(chunk);
            estimate.BytesWritten(sent, now);
            look();
        }
        estimate.WriteEnded(now);
    };
    for (size_t i = 0; i < parts.size(); ++i) {
        const JobPart& part = parts[i];
        estimate.PartStarted(static_cast<int>(i), now);
        now += kPartSettleSeconds;
        look();
        erase(part.eraseBlocks);
        if (part.separateHeader) {
            write(part.bytes);
            sent -= 65536;
            estimate.BytesWritten(sent, now);
            erase(1);
            write(65536);
        } else {
            write(part.bytes);
        }
        if (part.powerCycle) {
            // The operator's time at the instruction is no part of the
            // estimate; leaving it out keeps it out of the lateness too.
            estimate.PowerCycleStarted(now);
            now += kPowerCycleWaitSeconds;
            look();
        }
    }
    estimate.JobEnded(now);
    end = now;
    return samples;
}

void BM_TimeLeftFollowsTheMachine(benchmark::State& state) {
    const int scenario = static_cast<int>(state.range(0));
    double latePct = 0, lateS = 0, earlyPct = 0, meanPct = 0;
    for (auto _ : state) {
        double end = 0;
        const std::vector<Sample> samples = RunJob(scenario, end);
        benchmark::DoNotOptimize(samples.data());
        latePct = lateS = earlyPct = meanPct = 0;
        int counted = 0;
        for (const Sample& sample : samples) {
            if (sample.percent < 30) continue;
            const double really = end - sample.at;
            if (really < 10) continue;
            const double late = really - sample.estimate;
            lateS = std::max(lateS, late);
            latePct = std::max(latePct, late * 100 / really);
            earlyPct = std::max(earlyPct, -late * 100 / really);
            meanPct += std::abs(late) * 100 / really;
            ++counted;
        }
        if (counted > 0) meanPct /= counted;
    }
    state.counters["latePct"] = latePct;
    state.counters["lateS"] = lateS;
    state.counters["earlyPct"] = earlyPct;
    state.counters["meanPct"] = meanPct;
}
BENCHMARK(BM_TimeLeftFollowsTheMachine)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
