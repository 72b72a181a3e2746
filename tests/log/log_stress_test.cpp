// Several producers against the sender while the ring overflows and some
// sends fail; built for ThreadSanitizer too. Every message written is either
// delivered or counted in a loss notice, and no delivered record is torn.
//
// The records are taken at the send rather than off a UDP socket: a loaded
// machine's receive buffer drops datagrams of its own, and then nothing
// could be concluded. The UDP path has its own tests.

#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/clock.h"
#include "log/log.h"
#include "log/log_record.h"
#include "log/log_ring.h"
#include "log/log_sender.h"

namespace {

constexpr int kProducers = 4;
constexpr int kMessagesEach = 10'000;
// Bursts that overflow the ring, with pauses in which the sender (on real
// time) drains it and reports the drops while the next burst starts.
constexpr int kBursts = 4;
constexpr int kBurstPauseMs = 150;
// While the producers run, every this many sends fail.
constexpr uint32_t kFailEvery = 97;
// and so do the first few loss notices.
constexpr uint32_t kFailedNotices = 3;

// Touched by the sender thread only, read after StopLog has joined it.
struct SentRecords {
    std::atomic<bool> failing{true};
    uint32_t calls = 0;
    uint32_t attempts = 0;
    uint32_t failedNotices = 0;
    std::vector<DecodedLogRecord> delivered;
};

bool IsLossNotice(const DecodedLogRecord& record, int& count) {
    int end = 0;
    return std::sscanf(record.text.c_str(), "%d messages were lost%n", &count, &end) == 1 &&
           static_cast<size_t>(end) == record.text.size();
}

bool TakeRecord(const LogRecord& record, void* context) {
    auto& sent = *static_cast<SentRecords*>(context);
    ++sent.calls;
    DecodedLogRecord decoded;
    DecodeLogRecord(LogRecordBytes(record), decoded);
    int count = 0;
    const bool notice = IsLossNotice(decoded, count);
    const bool failNotice = notice && sent.failedNotices < kFailedNotices;
    if (sent.failing.load() && (++sent.attempts % kFailEvery == 0 || failNotice)) {
        if (notice) ++sent.failedNotices;
        return false;
    }
    sent.delivered.push_back(std::move(decoded));
    return true;
}

}  // namespace

TEST(LogStress, ConcurrentProducersLoseNothingUncounted) {
    VirtualClock clock;
    ScopedProcessClock useClock(clock);
    SentRecords sent;
    sent.delivered.reserve(kProducers * kMessagesEach * 2);
    SetLogSendHook(TakeRecord, &sent);
    // Held until the first burst has filled the ring, so that it overflows
    // however fast this machine's sender is.
    HoldLogSender(true);
    ASSERT_EQ(StartLogTransmitter("", "127.0.0.1", 9, kLogError), 0);

    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p)
        producers.emplace_back([p] {
            for (int i = 0; i < kMessagesEach; ++i) {
                LogMessage(kLogError, "producer %d message %d of a line long enough to copy", p, i);
                // No pause after the last burst: StopLog then meets a full ring.
                if ((i + 1) % (kMessagesEach / kBursts) == 0 && i + 1 < kMessagesEach)
                    std::this_thread::sleep_for(std::chrono::milliseconds(kBurstPauseMs));
            }
        });
    for (int waited = 0; QueuedLogRecords() < kLogRingSlots - 1 && waited < 10'000; ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    HoldLogSender(false);
    for (auto& producer : producers) producer.join();
    // From here every send succeeds, so the last notice reports the rest.
    sent.failing.store(false);
    StopLog();
    SetLogSendHook(nullptr, nullptr);

    long delivered = 0;
    long reported = 0;
    int notices = 0;
    std::map<int, int> lastOfProducer;
    // Fewer than 65536 sends, so the numbers do not wrap here. Failed sends
    // take a number too: delivered numbers only rise.
    ASSERT_LT(sent.calls, 65536u);
    long previousSequence = -1;
    for (const DecodedLogRecord& record : sent.delivered) {
        ASSERT_GT(long{record.sequence}, previousSequence);
        previousSequence = record.sequence;
        ASSERT_EQ(record.level, 2u);
        int count = 0;
        if (IsLossNotice(record, count)) {
            ASSERT_GT(count, 0);
            reported += count;
            ++notices;
            continue;
        }
        int producer = -1;
        int message = -1;
        ASSERT_EQ(std::sscanf(record.text.c_str(), "producer %d message %d", &producer, &message), 2) << record.text;
        ASSERT_EQ(record.text, "producer " + std::to_string(producer) + " message " + std::to_string(message) +
                                   " of a line long enough to copy");
        auto last = lastOfProducer.try_emplace(producer, -1).first;
        ASSERT_GT(message, last->second) << "each producer's messages arrive in order, once";
        last->second = message;
        ++delivered;
    }
    EXPECT_EQ(previousSequence + 1, long{sent.calls}) << "every send took the next number";
    // A failed notice is itself counted as a lost message by the next one.
    EXPECT_EQ(delivered + reported, long{kProducers} * kMessagesEach + sent.failedNotices);
    EXPECT_GT(reported, static_cast<long>(sent.calls - sent.delivered.size())) << "the ring was meant to overflow";
    EXPECT_GT(sent.calls, sent.delivered.size()) << "some sends were meant to fail";
    std::printf("delivered %ld, lost %ld in %d notices, %u failed notices\n", delivered, reported, notices,
                sent.failedNotices);
}
