/*
 * Checks how SendRequest and ReceiveReply retry, give up and log, using scripted endpoints that
 * advance a virtual clock instead of waiting. A test fills an endpoint's script or fallback, runs
 * the call, then compares transfer counts, elapsed time and exact log lines. The two endpoints are
 * not connected, so a reply comes only from what a test has scripted. Both directions share a 2000
 * ms window that is judged after a transfer has ended, so the expected end times lie past it.
 */
#include "devicelink/transport.h"

#include <gmock/gmock.h>

#include <cerrno>

#include "base/format.h"
#include "base/wire_protocol.h"
#include "devicelink_fixture.h"
#include "scripted_usb.h"

using namespace kpx;

using ::testing::Each;
using ::testing::ElementsAre;

class TransportTest : public DeviceLinkTest {
protected:
    std::vector<uint8_t> request = Words({wire::kTagRegisterRead, 7, 0x10, 0});
    ScriptedEndpoint out{0x01};
    ScriptedEndpoint in{0x81};
};

TEST_F(TransportTest, RequestGoesOutWholeOnFirstTryWithoutALogLine) {
    EXPECT_TRUE(SendRequest(out, request));
    ASSERT_EQ(out.sent.size(), 1u);
    EXPECT_EQ(out.sent[0], request);
    EXPECT_TRUE(log.Lines().empty());
}

TEST_F(TransportTest, FailedRequestIsRetriedBackToBackAndTheAttemptsAreTraced) {
    out.script = {Failure(100), Failure(100), Failure(100)};
    EXPECT_TRUE(SendRequest(out, request));
    EXPECT_EQ(out.transfers, 4);
    // No pause between tries: only the transfers themselves took time.
    EXPECT_EQ(ElapsedMs(), 300u);
    const auto lines = log.Lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().level, 1);
    EXPECT_EQ(lines.back().text, "Request sent after 4 attempts");
}

TEST_F(TransportTest, RequestTimesOutOnlyAfterAFailureBeyondTheWindow) {
    // The second try starts 1999 ms in, just before the mark, and is still
    // made; its failure 500 ms later ends the request.
    out.script = {Failure(1999), Failure(500), Failure(500)};
    // The expected text is built from this tick, so it holds wherever the clock starts: 1999 + 500
    // = 2499 ms later. The third scripted failure stays unused.
    const uint32_t start = clock.TickMs();
    EXPECT_FALSE(SendRequest(out, request));
    EXPECT_EQ(out.transfers, 2);
    const auto lines = log.Lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().level, 2);
    EXPECT_EQ(lines.back().text,
              Format("Request timeout, start tick:%u, now:%u, ep tmo:500, tns:7", start, start + 2499));
}

TEST_F(TransportTest, WindowSurvivesTheTickCounterWrapping) {
    // The 32-bit tick falls back to 0 between the second failure at 600 ms and the third at 900
    // ms, so the window must be measured as an unsigned difference, not against a stored end tick.
    VirtualClock nearWrap((uint64_t{1} << 32) * 1000 - 700'000);  // 700 ms before the wrap
    ScopedProcessClock use(nearWrap);
    out.fallback = Failure(300);
    EXPECT_FALSE(SendRequest(out, request));
    // Failures at 300, 600, ..., 2100 ms: the seventh is the first past 2000 ms.
    EXPECT_EQ(out.transfers, 7);
    EXPECT_EQ(nearWrap.ElapsedUs(), 2'100'000u);
}

TEST_F(TransportTest, CypressReportIsWrittenTwicePerFailureInTheFormOfTheBindingState) {
    // An I/O error: NT status C0000001, the driver's error 0x1F.
    out.script = {Failure(0, UsbFailure::IoError)};
    EXPECT_TRUE(SendRequest(out, request));
    EXPECT_THAT(log.Texts(),
                ElementsAre("Cypress: SendRequest nt C0000001 err 0000001F",
                            "Cypress: SendRequest nt C0000001 err 0000001F", "Request sent after 2 attempts"));
    log.Clear();
    RecordBoundDevice();
    out.script = {Failure(0, UsbFailure::IoError)};
    // errno is set just before the call because the line prints it in hex: 5 gives le 0x5, and 110
    // further down gives le 0x6E.
    errno = 5;
    EXPECT_TRUE(SendRequest(out, request));
    const auto texts = log.Texts();
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[0], "Cypress: SendRequest nt C0000001 err 0000001F [state=STALLED status=STALL_PID], le 0x5");
    EXPECT_EQ(texts[1], texts[0]);
    EXPECT_EQ(log.Lines()[0].level, 2);

    // The backend's own name of the status follows the USBD text.
    log.Clear();
    out.script = {Failure(0, UsbFailure::TimedOut, "LIBUSB_ERROR_TIMEOUT")};
    errno = 110;
    EXPECT_TRUE(SendRequest(out, request));
    EXPECT_EQ(
        log.Texts()[0],
        "Cypress: SendRequest nt C00000B5 err 00000079 [state=STALLED status=TIMEOUT] LIBUSB_ERROR_TIMEOUT, le 0x6E");
}

TEST(TransportLogOff, NothingIsFormattedWhenTheLogIsOff) {
    VirtualClock clock;
    ScopedProcessClock use(clock);
    RecordBoundDevice();
    ScriptedEndpoint out{0x01};
    ScriptedEndpoint in{0x81};
    out.script = {Failure(0)};
    std::vector<uint8_t> request = Words({wire::kTagRegisterRead, 1, 0x10, 0});
    EXPECT_TRUE(SendRequest(out, request));
    std::vector<uint8_t> reply(20);
    uint32_t words = 9;
    EXPECT_FALSE(ReceiveReply(in, reply, words, 0x10, 1));
    EXPECT_GT(in.failures, 0);
    // The recorded device outlives the test body, and left in place it would change the report
    // form that other tests expect.
    ResetBoundDeviceForTest();
}

TEST_F(TransportTest, StaleAndShortRepliesAreDroppedSilentlyUntilTheRightOneArrives) {
    // Matching goes by the tns in the second word: 5 and 6 are skipped, and the 12-byte reply is
    // skipped for lacking the fourth header word although its tns is 7.
    in.script = {
        {true, Words({wire::kTagAck, 5, 0x10, 0, 0xAAAA}), -1, 0},  // answer to an abandoned request
        {true, Words({wire::kTagAck, 7, 0x10}), -1, 0},             // 12 bytes, even with the right tns
        {true, Words({wire::kTagAck, 6, 0x10, 0, 0xBBBB}), -1, 0},
        {true, Words({wire::kTagAck, 7, 0x10, 0, 0x1234}), -1, 0},
    };
    std::vector<uint8_t> reply(20);
    uint32_t words = 0;
    EXPECT_TRUE(ReceiveReply(in, reply, words, 0x10, 7));
    EXPECT_EQ(words, 5u);
    EXPECT_EQ(WordAt(reply, 4), 0x1234u);
    EXPECT_TRUE(log.Lines().empty());
    // The read time-out is set before every read and stays.
    EXPECT_THAT(in.timeOutsSeen, Each(250u));
    EXPECT_EQ(in.transfers, 4);
    EXPECT_EQ(in.TimeOutMs(), 250u);
}

TEST_F(TransportTest, FailingReadsAreTracedUntilTheWindowEndsWithReplyTimeout) {
    const uint32_t start = clock.TickMs();
    std::vector<uint8_t> reply(20);
    uint32_t words = 3;
    EXPECT_FALSE(ReceiveReply(in, reply, words, 0x10, 7));
    EXPECT_EQ(words, 0u);
    // Each read fails after its 250 ms time-out: 8 within the window, the 9th past it.
    EXPECT_EQ(in.transfers, 9);
    // The window ends only when more than 2000 ms have passed: the eighth failure at exactly 2000
    // ms is still traced, and the ninth at 2250 ms brings the time-out line in place of a trace.
    std::vector<std::string> expected;
    for (uint32_t k = 1; k <= 8; ++k) {
        expected.push_back("2 Cypress: ReceiveReply nt C0000001 err 00000000");
        expected.push_back("2 Cypress: ReceiveReply nt C0000001 err 00000000");
        expected.push_back(Format("1 RX TRACE: now:%u, len:0", start + 250 * k));
    }
    expected.push_back("2 Cypress: ReceiveReply nt C0000001 err 00000000");
    expected.push_back("2 Cypress: ReceiveReply nt C0000001 err 00000000");
    expected.push_back(Format("2 Reply timeout, start tick:%u, now:%u, ep tmo:250, tns:7", start, start + 2250));
    EXPECT_EQ(LevelTexts(log), expected);
}

TEST_F(TransportTest, ReplyThatNeverStopsBeingStaleEndsAfterTheWindow) {
    // Reads that succeed have to count against the window too. At 1 ms each, read 2000 ends
    // exactly on the mark and read 2001 is the first beyond it.
    in.fallback = {true, Words({wire::kTagAck, 6, 0x10, 0, 0}), -1, 1};
    std::vector<uint8_t> reply(20);
    uint32_t words = 0;
    EXPECT_FALSE(ReceiveReply(in, reply, words, 0x10, 7));
    EXPECT_EQ(words, 0u);
    EXPECT_EQ(in.transfers, 2001);
    ASSERT_EQ(log.Lines().size(), 1u);
    EXPECT_EQ(log.Lines()[0].level, 2);
    EXPECT_EQ(log.Lines()[0].text.rfind("Reply timeout, start tick:", 0), 0u);
}

struct BadReplyCase {
    const char* what;
    std::vector<uint8_t> reply;
    const char* line;
};

TEST_F(TransportTest, AcknowledgeTagAndAddressAreChecked) {
    const BadReplyCase cases[] = {
        {"wrong tag", Words({wire::kTagRegisterRead, 7, 0x10, 0, 1}), "Not an ACK response 0xB44520B, tns:7"},
        {"wrong address", Words({wire::kTagAck, 7, 0x11, 0, 1}), "Invalid reply address 0x11, expected 0x10, tns:7"},
    };
    for (const BadReplyCase& c : cases) {
        SCOPED_TRACE(c.what);
        log.Clear();
        // Only one reply is scripted, and a further read would time out and add lines. The single
        // expected line therefore shows that a reply with the right tns but a bad tag or address
        // ends the call at once.
        in.script = {{true, c.reply, -1, 0}};
        std::vector<uint8_t> reply(20);
        uint32_t words = 9;
        EXPECT_FALSE(ReceiveReply(in, reply, words, 0x10, 7));
        EXPECT_EQ(words, 0u);
        EXPECT_EQ(LevelTexts(log), std::vector<std::string>{std::string("2 ") + c.line});
    }
}

TEST_F(TransportTest, ReportedLengthBeyondTheRoomIsBounded) {
    // The reply has 28 bytes and the buffer 16. The endpoint copies 16 and cuts the reported 4096
    // to 16, which gives 16 / 4 = 4 words.
    in.script = {{true, Words({wire::kTagAck, 7, 0x10, 0, 1, 2, 3}), 4096, 0}};
    std::vector<uint8_t> reply(16);
    uint32_t words = 0;
    EXPECT_TRUE(ReceiveReply(in, reply, words, 0x10, 7));
    EXPECT_EQ(words, 4u);
}
