/*
 * Exercises the log transmitter end to end: LogMessage queues records, a sender thread turns them
 * into UDP datagrams, and a loopback receiver hands them back for checking. Time stamps and pauses
 * come from the fixture's virtual clock, while the sender and the receive timeouts run on real
 * time. Tests that need a known queue hold the sender before the start, fill the queue, then let
 * it send by portions, by release or by StopLog. Thread and descriptor counts show what a start or
 * stop leaves behind.
 */
#include <sys/resource.h>

#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "base/little_endian.h"
#include "log/log_capture.h"
#include "log/log_test_support.h"

namespace {

constexpr char kEnabledAuto[] = "Log message transmission enabled to 127.0.0.1 via interface <Auto> at level %d";

std::string EnabledLine(int level) {
    char text[128];
    std::snprintf(text, sizeof text, kEnabledAuto, level);
    return text;
}

// CPU time of the whole process, so the sender thread's work is included even while the test
// thread sleeps.
uint64_t ProcessCpuMicros() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1'000'000 + static_cast<uint64_t>(now.tv_nsec) / 1000;
}

}  // namespace

TEST_F(LogOverUdpTest, EachMessageIsOneRecordDatagramStampedAndNumberedInOrder) {
    const uint64_t startTime = clock_.FileTimeNow();
    ASSERT_EQ(Start(1), 0);
    EXPECT_TRUE(LogActive());
    const uint64_t traceTime = clock_.FileTimeNow();
    LogMessage(kLogTrace, "Read from register %X value %02X", 0x1A4u, 7u);
    clock_.AdvanceMs(1234);
    const uint64_t errorTime = clock_.FileTimeNow();
    LogMessage(kLogError, "Transfer failed (%d)", -5);

    std::vector<uint8_t> datagram;
    ASSERT_TRUE(receiver_.Receive(datagram, 5000));
    // A 12-byte header and a 512-byte text field; the size is the same however short the text is.
    ASSERT_EQ(datagram.size(), 524u);
    // The wire bytes themselves: little-endian fields, text zero-filled.
    EXPECT_EQ(ReadLe16(datagram, 0), 1u);
    EXPECT_EQ(ReadLe16(datagram, 2), 0u);
    EXPECT_EQ(ReadLe32(datagram, 4), static_cast<uint32_t>(startTime));
    EXPECT_EQ(ReadLe32(datagram, 8), static_cast<uint32_t>(startTime >> 32));
    const std::string enabled = EnabledLine(1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&datagram[12])), enabled);
    for (size_t at = 12 + enabled.size(); at < datagram.size(); ++at) ASSERT_EQ(datagram[at], 0) << at;

    const auto records = receiver_.ReceiveRecords(2);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].size, 524u);
    EXPECT_EQ(records[0].record.sequence, 1u);
    EXPECT_EQ(records[0].record.level, 1u);
    EXPECT_EQ(records[0].record.fileTime, traceTime);
    EXPECT_EQ(records[0].record.text, "Read from register 1A4 value 07");
    EXPECT_EQ(records[1].record.sequence, 2u);
    EXPECT_EQ(records[1].record.level, 2u);
    EXPECT_EQ(records[1].record.fileTime, errorTime);
    // File times count 100 ns ticks, 10,000 to a millisecond, so 1234 ms is 12,340,000 ticks.
    EXPECT_EQ(traceTime + 1234 * 10'000, errorTime);
    EXPECT_EQ(records[1].record.text, "Transfer failed (-5)");
}

struct LevelCase {
    int32_t level;
    std::vector<std::string> expected;  // texts that arrive, in order
};

// The enabled line is itself filtered as a level 1 message, so it goes out at levels 1, 0 and -2
// but not at 2. At level 0, for example, -3 is held back while 0, 1 and 2 pass.
TEST_F(LogOverUdpTest, MessagesBelowTheConfiguredLevelAreNotSent) {
    const LevelCase cases[] = {
        {2, {"error"}},
        {1, {EnabledLine(1), "trace", "error"}},
        {0, {EnabledLine(0), "level 0", "trace", "error"}},
        {-2, {EnabledLine(-2), "level -3", "level 0", "trace", "error"}},
    };
    for (const LevelCase& test : cases) {
        SCOPED_TRACE(test.level);
        UdpCollector receiver;
        ASSERT_EQ(StartLogTransmitter("", "127.0.0.1", receiver.Port(), test.level), 0);
        LogMessage(-3, "level -3");
        LogMessage(0, "level 0");
        LogMessage(kLogTrace, "trace");
        LogMessage(kLogError, "error");
        // Stopping flushes the queue, so the quiet period only has to outlast delivery. StopLog
        // itself adds no line to the stream.
        StopLog();
        EXPECT_EQ(TextsOf(receiver.ReceiveUntilQuiet(200)), test.expected);
    }
}

// At level -2 each LogMessage call moves the virtual clock on by 10 ms, so five calls give 50,000
// us. The baseline is taken after Start, which keeps the enabled line out of the sum.
TEST_F(LogOverUdpTest, PacedLevelPausesEveryCallTenMilliseconds) {
    ASSERT_EQ(Start(-2), 0);
    const uint64_t before = clock_.ElapsedUs();
    for (int i = 0; i < 5; ++i) LogMessage(kLogTrace, "trace %d", i);
    EXPECT_EQ(clock_.ElapsedUs() - before, 5 * 10'000u);

    StopLog();
    ASSERT_EQ(Start(1), 0);
    const uint64_t unpaced = clock_.ElapsedUs();
    LogMessage(kLogTrace, "trace");
    EXPECT_EQ(clock_.ElapsedUs(), unpaced);
}

TEST_F(LogOverUdpTest, LongTextArrivesAsItsFirst511Bytes) {
    ASSERT_EQ(Start(2), 0);
    std::string text;
    // A cycling alphabet, so a shifted piece of the text would not compare equal.
    for (int i = 0; i < 600; ++i) text += static_cast<char>('a' + i % 26);
    LogMessage(kLogError, "%s", text.c_str());
    const auto records = receiver_.ReceiveRecords(1);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].size, 524u);
    EXPECT_EQ(records[0].record.text, text.substr(0, 511));
}

TEST_F(LogOverUdpTest, FullRingCountsTheRestLostAndOneNoticeFollowsTheDrain) {
    // Held before the start, so the sender takes nothing while the loop fills the ring. At level 2
    // no enabled line is queued, which leaves every slot for the test's messages: 8194 calls fill
    // 8191 slots and lose 3.
    HoldLogSender(true);
    ASSERT_EQ(Start(2), 0);
    for (int i = 0; i < 8191 + 3; ++i) LogMessage(kLogError, "message %d", i);
    EXPECT_EQ(QueuedLogRecords(), 8191u);

    // One more than was queued: after the last message the sender also sends the loss notice, and
    // that uses up one of the sends it is allowed. The helper asks for 81 portions of 100 and one
    // of 92.
    const auto records = ReceiveFromHeldSender(8192);
    // Checked before the count, so a datagram lost in the receive buffer is not taken for one the
    // log lost.
    ASSERT_EQ(receiver_.KernelDrops(), 0u);
    ASSERT_EQ(records.size(), 8192u);
    for (size_t i = 0; i < 8191; ++i) {
        ASSERT_EQ(records[i].record.sequence, i);
        ASSERT_EQ(records[i].record.text, "message " + std::to_string(i));
    }
    EXPECT_EQ(records[8191].record.sequence, 8191u);
    EXPECT_EQ(records[8191].record.level, 2u);
    EXPECT_EQ(records[8191].record.text, "3 messages were lost");
    EXPECT_EQ(records[8191].record.fileTime, clock_.FileTimeNow());
    HoldLogSender(false);
    EXPECT_TRUE(receiver_.ReceiveUntilQuiet(100).empty()) << "a single notice";

    // Numbering goes on across the notice; the ring takes messages again.
    LogMessage(kLogError, "after");
    const auto after = receiver_.ReceiveRecords(1);
    ASSERT_EQ(after.size(), 1u);
    // Dropped messages use up no numbers: 0 to 8190 are the messages, 8191 the notice, and 8192
    // the next message.
    EXPECT_EQ(after[0].record.sequence, 8192u);
    EXPECT_EQ(after[0].record.text, "after");
}

TEST_F(LogOverUdpTest, DropsNotYetReportedAtStopAreReportedBeforeTheSenderEnds) {
    HoldLogSender(true);
    ASSERT_EQ(Start(2), 0);
    // 8196 calls leave 8191 queued and 5 lost. After 8141 are received 50 are still waiting, so
    // StopLog has 51 datagrams to send, the last being the notice.
    for (int i = 0; i < 8191 + 5; ++i) LogMessage(kLogError, "message %d", i);
    // All but the last 50 records go first, so that the stop meets a queue
    // that has never been empty since the drops.
    auto records = ReceiveFromHeldSender(8191 - 50);
    ASSERT_EQ(records.size(), 8141u);
    // The sender is still held here; a stop overrides the hold and drains the queue.
    StopLog();
    const auto rest = receiver_.ReceiveUntilQuiet(200);
    records.insert(records.end(), rest.begin(), rest.end());
    ASSERT_EQ(receiver_.KernelDrops(), 0u);
    ASSERT_EQ(records.size(), 8192u);
    EXPECT_EQ(records[8190].record.text, "message 8190");
    EXPECT_EQ(records[8191].record.sequence, 8191u);
    EXPECT_EQ(records[8191].record.text, "5 messages were lost");
}

TEST_F(LogOverUdpTest, SequenceNumbersWrapAfter65535) {
    HoldLogSender(true);
    ASSERT_EQ(Start(2), 0);
    // Set while the sender is held with an empty queue, so the first message is the one numbered
    // 65534.
    PresetLogSenderCount(65534);
    for (int i = 0; i < 4; ++i) LogMessage(kLogError, "message %d", i);
    HoldLogSender(false);
    const auto records = receiver_.ReceiveRecords(4);
    ASSERT_EQ(records.size(), 4u);
    const uint16_t expected[] = {65534, 65535, 0, 1};
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(records[i].record.sequence, expected[i]);
}

TEST_F(LogOverUdpTest, StopLogSendsEverythingQueuedBeforeItReturns) {
    HoldLogSender(true);
    ASSERT_EQ(Start(2), 0);
    for (int i = 0; i < 100; ++i) LogMessage(kLogError, "message %d", i);
    const size_t threads = ThreadCount();
    StopLog();
    EXPECT_FALSE(LogActive());
    EXPECT_EQ(ThreadCount(), threads - 1) << "the sender has ended";
    // The sender is gone and its socket closed, so whatever arrives now was
    // sent before StopLog returned.
    const auto records = receiver_.ReceiveUntilQuiet(200);
    ASSERT_EQ(records.size(), 100u);
    EXPECT_EQ(records.back().record.text, "message 99");

    LogMessage(kLogError, "after stop");
    EXPECT_TRUE(receiver_.ReceiveUntilQuiet(100).empty());
}

TEST_F(LogOverUdpTest, LevelMinusOneStopsTheTransmitterAfterSayingSo) {
    ASSERT_EQ(Start(1), 0);
    LogMessage(kLogTrace, "last");
    // A start at level -1 is a stop request: it returns 0 and sends the disabled line after what
    // was queued, which a plain StopLog does not do.
    EXPECT_EQ(Start(-1), 0);
    EXPECT_FALSE(LogActive());
    EXPECT_EQ(TextsOf(receiver_.ReceiveUntilQuiet(200)),
              (std::vector<std::string>{EnabledLine(1), "last", "Log message transmission disabled"}));
    EXPECT_EQ(Start(-1), 0) << "nothing to stop";
    EXPECT_FALSE(LogActive());
}

TEST_F(LogOverUdpTest, StartFailuresLeaveTheLogOffWithNothingBehind) {
    const size_t threads = ThreadCount();
    const size_t descriptors = OpenDescriptorCount();
    EXPECT_EQ(StartLogTransmitter(nullptr, "127.0.0.1", receiver_.Port(), 1), -4);
    EXPECT_EQ(StartLogTransmitter("", nullptr, receiver_.Port(), 1), -4);
    // An address of no interface of this host cannot be bound.
    EXPECT_EQ(StartLogTransmitter("192.0.2.1", "127.0.0.1", receiver_.Port(), 1), -2);

    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
    rlimit none = limit;
    // A soft limit of 0 makes every new descriptor fail while open ones keep working. The limit
    // goes back before the result is checked, because the rest of the process needs to open files
    // again.
    none.rlim_cur = 0;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &none), 0);
    const int noSocket = StartLogTransmitter("", "127.0.0.1", receiver_.Port(), 1);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
    EXPECT_EQ(noSocket, -1);

    EXPECT_FALSE(LogActive());
    EXPECT_EQ(ThreadCount(), threads);
    EXPECT_EQ(OpenDescriptorCount(), descriptors);
    EXPECT_TRUE(receiver_.ReceiveUntilQuiet(100).empty());
}

TEST_F(LogOverUdpTest, SecondStartWhileRunningIsRefused) {
    ASSERT_EQ(Start(1), 0);
    const size_t threads = ThreadCount();
    EXPECT_EQ(Start(2), -5);
    EXPECT_EQ(ThreadCount(), threads);
    LogMessage(kLogTrace, "still level 1");
    EXPECT_EQ(TextsOf(receiver_.ReceiveUntilQuiet(200)), (std::vector<std::string>{EnabledLine(1), "still level 1"}));
}

// Text that does not parse as an address falls back to the automatic choice, unlike a well-formed
// address that this host does not have, which fails the start with -2.
TEST_F(LogOverUdpTest, InterfaceLabelIsTheBoundAddressOrAuto) {
    const struct {
        const char* interface;
        const char* label;
    } cases[] = {
        {"", "<Auto>"},
        {"0.0.0.0", "<Auto>"},
        {"not an address", "<Auto>"},
        {"127.0.0.1", "127.0.0.1"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.interface);
        UdpCollector receiver;
        ASSERT_EQ(StartLogTransmitter(test.interface, "127.0.0.1", receiver.Port(), 1), 0);
        StopLog();
        const auto texts = TextsOf(receiver.ReceiveUntilQuiet(200));
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_EQ(texts[0], std::string("Log message transmission enabled to 127.0.0.1 via interface ") + test.label +
                                " at level 1");
    }
}

TEST_F(LogOverUdpTest, RefusedSendsAreCountedWithoutSpinningTheSender) {
    // Broadcast without SO_BROADCAST: the kernel refuses every send.
    for (const char* receiver : {"255.255.255.255", "not an address"}) {
        SCOPED_TRACE(receiver);
        ASSERT_EQ(StartLogTransmitter("", receiver, 10009, 1), 0);
        LogMessage(kLogError, "refused");
        const uint64_t cpuBefore = ProcessCpuMicros();
        // Real time, because the sender thread does not follow the virtual clock. Over these 500
        // ms the whole process must use less than 100 ms of CPU.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        // A sender retrying the loss notice flat out would burn most of it.
        EXPECT_LT(ProcessCpuMicros() - cpuBefore, 100'000u);
        StopLog();
    }
}

// Uses no fixture, so no transmitter is started; LogMessage and StopLog must both do nothing then.
TEST(LogOff, MessagesBeforeStartAndAfterStopAreDroppedQuietly) {
    EXPECT_FALSE(LogActive());
    LogMessage(kLogError, "nobody listens %d", 1);
    StopLog();
    EXPECT_FALSE(LogActive());
}

TEST_F(LogOverUdpTest, CaptureSeesEveryLevelWhileTheTransmitterFilters) {
    ASSERT_EQ(Start(2), 0);
    ScopedLogCapture capture;
    LogMessage(kLogTrace, "trace %d", 1);
    LogMessage(kLogError, "error %d", 2);
    ASSERT_EQ(capture.Lines().size(), 2u);
    EXPECT_EQ(capture.Lines()[0].level, 1);
    EXPECT_EQ(capture.Lines()[0].text, "trace 1");
    EXPECT_EQ(TextsOf(receiver_.ReceiveUntilQuiet(200)), std::vector<std::string>{"error 2"});
}
