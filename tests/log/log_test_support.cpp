/*
 * Feeds long runs of datagrams through a held sender in small portions, and counts threads and
 * descriptors by listing folders under /proc/self.
 */
#include "log/log_test_support.h"

#include <algorithm>
#include <filesystem>

namespace {

size_t EntriesIn(const char* folder) {
    size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++count;
    return count;
}

}  // namespace

// Datagrams that any receive buffer holds.
constexpr size_t kPortion = 100;

std::vector<ReceivedRecord> LogOverUdpTest::ReceiveFromHeldSender(size_t count) {
    std::vector<ReceivedRecord> records;
    while (records.size() < count) {
        const size_t portion = std::min(kPortion, count - records.size());
        LetLogSenderSend(static_cast<uint32_t>(portion));
        const auto received = receiver_.ReceiveRecords(portion);
        records.insert(records.end(), received.begin(), received.end());
        // A short portion means a receive timed out, so the caller gets fewer than count records.
        if (received.size() < portion) break;
    }
    return records;
}

size_t ThreadCount() { return EntriesIn("/proc/self/task"); }

// The listing's own descriptor is counted too, so compare two calls.
size_t OpenDescriptorCount() { return EntriesIn("/proc/self/fd"); }
