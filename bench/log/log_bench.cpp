// The cost of a log call with the log on (goal: no allocation, under 1 us),
// and the time the sender takes to drain a full ring to a loopback receiver.
//
//   build-log/bench/log/log_bench --benchmark_repetitions=9 --benchmark_report_aggregates_only=true

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <thread>

#include <benchmark/benchmark.h>

#include "base/clock.h"
#include "log/log.h"
#include "log/log_ring.h"
#include "log/log_sender.h"

namespace {

std::atomic<uint64_t> gAllocations{0};

}  // namespace

// Every heap allocation of the process is counted. Kept out of line: g++
// inlines a malloc/free pair into new/delete expressions and then warns
// that they do not match.
__attribute__((noinline)) void* operator new(size_t size) {
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    if (void* memory = std::malloc(size ? size : 1)) return memory;
    throw std::bad_alloc();
}
__attribute__((noinline)) void operator delete(void* memory) noexcept { std::free(memory); }
__attribute__((noinline)) void operator delete(void* memory, size_t) noexcept { std::free(memory); }

namespace {

// A loopback receiver that reads and discards, and the log started towards
// it for the life of the object.
class LoopbackLog {
public:
    explicit LoopbackLog(int32_t level) {
        socket_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof local;
        ::bind(socket_, reinterpret_cast<sockaddr*>(&local), sizeof local);
        ::getsockname(socket_, reinterpret_cast<sockaddr*>(&local), &length);
        timeval timeout{0, 50'000};
        ::setsockopt(socket_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        reader_ = std::thread([this] {
            char datagram[1024];
            while (!done_.load()) ::recv(socket_, datagram, sizeof datagram, 0);
        });
        ok_ = StartLogTransmitter("", "127.0.0.1", ntohs(local.sin_port), level) == 0;
    }
    ~LoopbackLog() {
        StopLog();
        done_.store(true);
        reader_.join();
        ::close(socket_);
    }
    bool Ok() const { return ok_; }

private:
    int socket_ = -1;
    bool ok_ = false;
    std::atomic<bool> done_{false};
    std::thread reader_;
};

void WaitUntilDrained() {
    while (QueuedLogRecords() > 0) ProcessClock().SleepUs(100);
}

bool DiscardRecord(const LogRecord&, void*) { return true; }

void BM_LogMessageOn(benchmark::State& state) {
    // The network is not what is measured here, and sending would make
    // the untimed drains below dominate the run.
    SetLogSendHook(DiscardRecord, nullptr);
    LoopbackLog log(kLogTrace);
    SetLogSendHook(nullptr, nullptr);
    if (!log.Ok()) {
        state.SkipWithError("log did not start");
        return;
    }
    WaitUntilDrained();
    HoldLogSender(true);
    uint32_t address = 0;
    int queued = 0;
    const uint64_t allocationsBefore = gAllocations.load();
    for (auto _ : state) {
        // The sender is held so that every call takes the copy into the
        // ring; it drains, untimed, before the ring is full.
        if (++queued == kLogRingSlots - 1) {
            state.PauseTiming();
            HoldLogSender(false);
            WaitUntilDrained();
            HoldLogSender(true);
            queued = 1;
            state.ResumeTiming();
        }
        LogMessage(kLogTrace, "Read from register %X value %02X", address, address & 0xFF);
        ++address;
    }
    state.counters["allocs_per_call"] = benchmark::Counter(static_cast<double>(gAllocations.load() - allocationsBefore),
                                                           benchmark::Counter::kAvgIterations);
    HoldLogSender(false);
}
BENCHMARK(BM_LogMessageOn);

void BM_LogMessageFilteredOut(benchmark::State& state) {
    LoopbackLog log(kLogError);
    uint32_t address = 0;
    for (auto _ : state) {
        LogMessage(kLogTrace, "Read from register %X value %02X", address, address & 0xFF);
        ++address;
    }
}
BENCHMARK(BM_LogMessageFilteredOut);

void BM_LogMessageOff(benchmark::State& state) {
    uint32_t address = 0;
    for (auto _ : state) {
        LogMessage(kLogTrace, "Read from register %X value %02X", address, address & 0xFF);
        ++address;
    }
}
BENCHMARK(BM_LogMessageOff);

// From the release of a held sender with 8191 records queued until the ring
// is empty: every record sent to the loopback receiver.
void BM_SenderDrainFullRing(benchmark::State& state) {
    HoldLogSender(true);
    LoopbackLog log(kLogError);
    if (!log.Ok()) {
        state.SkipWithError("log did not start");
        return;
    }
    for (auto _ : state) {
        HoldLogSender(true);
        for (int i = 0; i < kLogRingSlots - 1; ++i)
            LogMessage(kLogError, "Read from register %X value %02X", i, i & 0xFF);
        const uint64_t start = ProcessClock().NowUs();
        HoldLogSender(false);
        WaitUntilDrained();
        state.SetIterationTime(static_cast<double>(ProcessClock().NowUs() - start) / 1e6);
    }
    state.counters["records"] = kLogRingSlots - 1;
}
BENCHMARK(BM_SenderDrainFullRing)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
