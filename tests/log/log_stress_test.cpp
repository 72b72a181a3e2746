// Several producers against the sender while the ring overflows; built for
// ThreadSanitizer too. Every message written is either delivered or counted
// in a loss notice, and no delivered record is torn.

#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <thread>
#include <vector>

#include "log/log_test_support.h"

namespace {

constexpr int kProducers = 4;
constexpr int kMessagesEach = 10'000;
// Bursts that overflow the ring, with pauses in which the sender (on real
// time) drains it and reports the drops while the next burst starts.
constexpr int kBursts = 4;
constexpr int kBurstPauseMs = 150;

}  // namespace

TEST_F(LogOverUdpTest, ConcurrentProducersLoseNothingUncounted) {
    ASSERT_EQ(Start(2), 0);

    std::vector<ReceivedRecord> received;
    std::atomic<bool> stopped{false};
    std::thread collector([&] {
        std::vector<uint8_t> datagram;
        for (;;) {
            if (receiver_.Receive(datagram, 50)) {
                ReceivedRecord record;
                record.size = datagram.size();
                DecodeLogRecord(datagram, record.record);
                received.push_back(std::move(record));
            } else if (stopped.load()) {
                return;
            }
        }
    });

    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p)
        producers.emplace_back([p] {
            for (int i = 0; i < kMessagesEach; ++i) {
                LogMessage(kLogError, "producer %d message %d of a line long enough to copy", p, i);
                if ((i + 1) % (kMessagesEach / kBursts) == 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(kBurstPauseMs));
            }
        });
    for (auto& producer : producers) producer.join();
    StopLog();
    stopped.store(true);
    collector.join();

    ASSERT_EQ(receiver_.KernelDrops(), 0u) << "the test receiver fell behind; nothing to conclude";
    long delivered = 0;
    long lost = 0;
    int notices = 0;
    std::map<int, int> lastOfProducer;
    for (size_t i = 0; i < received.size(); ++i) {
        const DecodedLogRecord& record = received[i].record;
        ASSERT_EQ(received[i].size, 524u);
        ASSERT_EQ(record.sequence, i) << "records handed to the network are numbered without gaps";
        ASSERT_EQ(record.level, 2u);
        int producer = -1;
        int message = -1;
        int count = 0;
        int end = 0;
        if (std::sscanf(record.text.c_str(), "%d messages were lost%n", &count, &end) == 1 &&
            static_cast<size_t>(end) == record.text.size()) {
            ASSERT_GT(count, 0);
            lost += count;
            ++notices;
            continue;
        }
        ASSERT_EQ(std::sscanf(record.text.c_str(), "producer %d message %d", &producer, &message), 2)
            << record.text;
        ASSERT_EQ(record.text, "producer " + std::to_string(producer) + " message " + std::to_string(message) +
                                   " of a line long enough to copy");
        auto last = lastOfProducer.try_emplace(producer, -1).first;
        ASSERT_GT(message, last->second) << "each producer's messages arrive in order, once";
        last->second = message;
        ++delivered;
    }
    EXPECT_EQ(delivered + lost, long{kProducers} * kMessagesEach);
    EXPECT_GT(lost, 0) << "the ring was meant to overflow";
    std::printf("delivered %ld, lost %ld in %d notices\n", delivered, lost, notices);
}
