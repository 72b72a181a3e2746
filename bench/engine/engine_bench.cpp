// The update engine's host cost and its time budget.
//
// BM_ProgramImage: ProgramImage of the main package built from roles 4, 11,
// 5 and 8 (about 26 MB) against a zero-latency simulated instrument, in host
// microseconds per 512-byte chunk and MB/s (goal: under 2.5 us per chunk; a
// USB 2.0 high-speed round trip costs at least 125 us), beside BM_Memcpy of
// the same bytes in the same run.
//
// BM_Kpx630Job: the whole KPX-630 job (UX, UF, BF, MC, three power cycles)
// in virtual time with the simulator's realistic timing: its virtual
// duration next to what the device itself needs (erase, programming and
// finishing of every operation, its ISP entries and restarts) plus the
// fixed waits the procedure mandates, and the real time the run took.
//
// Run: build/bench/engine/engine_bench

#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <time.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <vector>

#include "base/clock.h"
#include "devicelink/instrument.h"
#include "base/plain_text_pane.h"
#include "base/program_directory.h"
#include "base/scripted_prompter.h"
#include "devicelink/device_label.h"
#include "devicelink/endpoint_pair.h"
#include "devicelink/usbdriver/simulated_usb_bus.h"
#include "engine/job_notifier.h"
#include "engine/job_reporter.h"
#include "engine/module_plan.h"
#include "engine/program_image.h"
#include "engine/update_job.h"
#include "firmware/image_table.h"
#include "firmware/plain_check_list.h"
#include "firmware/plain_role_tree.h"
#include "session/session_device.h"
#include "session/session_images.h"
#include "session/wizard_session.h"

namespace {

// The programs' folder of the build, where the image store lies.
const ScopedProgramDirectory kBuildPrograms(KPX_IMAGE_STORE_DIR);

// Reports cost nothing here: only the engine and the link are measured.
class NullReporter final : public JobReporter {
public:
    void SetStatusLine(std::string_view) override {}
    void AppendLog(std::string_view) override {}
    void SetProgressRange(ProgressRange range) override { range_ = range; }
    void SetProgressPosition(int16_t position) override { position_ = position; }
    PromptAnswer ShowMessage(PromptId, std::string_view, std::string_view, PromptIcon) override {
        return PromptAnswer::Ok;
    }
    bool AskYesNo(PromptId, std::string_view, std::string_view, PromptIcon) override { return false; }
    void Beep() override {}

private:
    ProgressRange range_;
    int16_t position_ = 0;
};

class NullFrontEnd final : public JobNotifier {
public:
    JobReporter& Reporter() override { return reporter; }
    void JobEnded() override {}
    NullReporter reporter;
};

// A session with the images loaded, the KPX-630 opened and its plan built.
struct Rig {
    VirtualClock clock{1'000'000'000};
    ScopedProcessClock useClock{clock};
    ScriptedPrompter prompter;
    ScopedPrompter usePrompter{prompter};
    SimulatedUsbBus bus;
    ScopedProcessUsbBus useBus{bus};
    PlainCheckList modules;
    PlainRoleTree roles;
    SimInstrument* instrument = nullptr;
    std::string runtimeDir;

    explicit Rig(const SimTiming& timing) {
        char pattern[] = "/tmp/kpx-enginebench-XXXXXX";
        runtimeDir = mkdtemp(pattern);
        setenv("XDG_RUNTIME_DIR", runtimeDir.c_str(), 1);
        ResetSession();
        ResetImageTable();
        SimInstrumentConfig config = DefaultInstrumentConfig("KPX-630", "A1B2C3D4");
        config.timing = timing;
        instrument = &bus.AddInstrument(config);
        PlainTextPane pane;
        Session().modelName = "KPX-630";
        if (!LoadImages(pane, "") || !OpenSelectedDevice({.serial = "A1B2C3D4", .model = "KPX-630"})) std::abort();
        BuildModulePlan(Session(), modules);
        FillRoleTree(roles);
    }
    ~Rig() {
        ResetSession();
        ResetImageTable();
        std::error_code ignored;
        std::filesystem::remove_all(runtimeDir, ignored);
    }
};

constexpr uint32_t kChunk = 512;

double ThreadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

void BM_ProgramImage(benchmark::State& state) {
    Rig rig(SimTiming::ZeroLatency());
    ApplyRoleSelection(nullptr, &rig.roles);
    const ImageSlot& mc = *Session().mcSlot;
    const EndpointPair pair = Session().channel.CommandPair();
    NullReporter reporter;
    double wallSeconds = 0;
    double cpuSeconds = 0;
    for (auto _ : state) {
        Session().bytesWritten = 0;
        const auto wallStart = std::chrono::steady_clock::now();
        const double cpuStart = ThreadCpuSeconds();
        if (!ProgramImage(Session(), reporter, pair, mc.data, mc.size, 0, 3))
            state.SkipWithError("ProgramImage failed");
        cpuSeconds += ThreadCpuSeconds() - cpuStart;
        wallSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    }
    // Host time: the engine, the device link and the simulated instrument
    // together (the simulator's share is included, so this is an upper bound).
    const double chunks =
        static_cast<double>((mc.size + kChunk - 1) / kChunk) * static_cast<double>(state.iterations());
    state.counters["host_us_per_chunk_wall"] = wallSeconds * 1e6 / chunks;
    state.counters["host_us_per_chunk_cpu"] = cpuSeconds * 1e6 / chunks;
    state.counters["package_MB"] = static_cast<double>(mc.size) / 1e6;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * mc.size);
}
BENCHMARK(BM_ProgramImage)->Unit(benchmark::kMillisecond)->MinTime(3.0);

void BM_Memcpy(benchmark::State& state) {
    Rig rig(SimTiming::ZeroLatency());
    ApplyRoleSelection(nullptr, &rig.roles);
    const ImageSlot& mc = *Session().mcSlot;
    std::vector<uint8_t> copy(mc.size);
    for (auto _ : state) {
        std::memcpy(copy.data(), mc.data, mc.size);
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * mc.size);
}
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond);

// The device's own erase, programming and finishing time for the job's
// operations, and the fixed waits the procedure mandates.
struct Budget {
    double deviceSeconds = 0;
    double mandatedSeconds = 0;
};

Budget JobBudget(SimInstrument& kpx, const SimTiming& timing) {
    Budget budget;
    double operations = 0;
    for (const SimOperationRecord& op : kpx.Operations()) {
        ++operations;
        const uint64_t blocks = op.size == 0 ? 0 : ((op.target + op.size + 0xFFFF) >> 16) - (op.target >> 16);
        budget.deviceSeconds += static_cast<double>(blocks * timing.eraseBlockUs) / 1e6 +
                                static_cast<double>(op.size) / static_cast<double>(timing.programBytesPerSecond) +
                                static_cast<double>(timing.finishUs) / 1e6;
    }
    const double parts = 4;
    const double powerCycles = kpx.RebootCount();
    // 50 ms at the start; 500 ms after each part's ISP entry; 500 ms before
    // each echo read; 8 s of pause and 500 ms after each reconnect.
    budget.mandatedSeconds = 0.05 + parts * 0.5 + operations * 0.5 + powerCycles * 8.5;
    return budget;
}

void BM_Kpx630Job(benchmark::State& state) {
    for (auto _ : state) {
        const SimTiming timing;  // realistic
        Rig rig(timing);
        NullFrontEnd front;
        Session().progressPage = &front;
        const uint64_t virtualStart = rig.clock.NowUs();
        const auto realStart = std::chrono::steady_clock::now();
        if (!StartJob(Session())) state.SkipWithError("StartJob refused");
        Session().jobThread->join();
        const double realSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - realStart).count();
        if (!Session().jobError.empty()) state.SkipWithError(Session().jobError.c_str());
        const Budget budget = JobBudget(*rig.instrument, timing);
        const double virtualSeconds = static_cast<double>(rig.clock.NowUs() - virtualStart) / 1e6;
        state.counters["virtual_s"] = virtualSeconds;
        state.counters["device_s"] = budget.deviceSeconds;
        state.counters["mandated_waits_s"] = budget.mandatedSeconds;
        // ISP entry settling (device link), status poll steps, full-FIFO waits.
        state.counters["rest_s"] = virtualSeconds - budget.deviceSeconds - budget.mandatedSeconds;
        state.counters["real_s"] = realSeconds;
        state.counters["operations"] = static_cast<double>(rig.instrument->Operations().size());
    }
}
BENCHMARK(BM_Kpx630Job)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
