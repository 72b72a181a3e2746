/*
 * Feeds hand-built log datagrams through ViewDatagram, compares the text and JSON lines printed
 * from them, and checks which command lines the receiver accepts. A SequenceTracker carries the
 * numbering from one ViewDatagram call to the next, so the order of calls inside a test is part of
 * what it expects. Tests that compare a printed time run under the UtcTime fixture, because the
 * expected clock text is written in UTC.
 */
#include "log_view.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "receiver_options.h"
#include "record_time.h"

namespace {

// The record starts zeroed and the copy is capped at kLogTextMaxLength, so a short text is
// followed by zero bytes and a long one is cut instead of running past the field.
std::vector<uint8_t> Datagram(uint16_t level, uint16_t sequence, const std::string& text) {
    LogRecord record{};
    SetLogRecordLevel(record, level);
    SetLogRecordSequence(record, sequence);
    SetLogRecordFileTime(record, kFileTime);
    std::memcpy(record.text, text.data(), std::min(text.size(), kLogTextMaxLength));
    const auto bytes = LogRecordBytes(record);
    return {bytes.begin(), bytes.end()};
}

class UtcTime : public ::testing::Test {
protected:
    void SetUp() override {
        const char* zone = ::getenv("TZ");
        // An unset TZ and an empty one are different states, hence the separate flag. The value is
        // copied before setenv, which may invalidate the pointer from getenv.
        hadZone_ = zone != nullptr;
        if (zone) oldZone_ = zone;
        ::setenv("TZ", "UTC", 1);
        ::tzset();
    }
    void TearDown() override {
        if (hadZone_)
            ::setenv("TZ", oldZone_.c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }

private:
    bool hadZone_ = false;
    std::string oldZone_;
};

}  // namespace

TEST_F(UtcTime, TextLinesShowNumberTimeLevelAndText) {
    SequenceTracker tracker;
    EXPECT_EQ(FormatViewText(ViewDatagram(Datagram(1, 7, "Read from register 1A4 value 07"), tracker)),
              "  #00007 2023-11-14 22:13:20.250 trace Read from register 1A4 value 07\n");
    EXPECT_EQ(FormatViewText(ViewDatagram(Datagram(2, 8, "Transfer failed"), tracker)),
              "  #00008 2023-11-14 22:13:20.250 error Transfer failed\n");
    // Level 9 has no word, so it shows as L9, padded to the five columns of trace and error to
    // keep the texts aligned.
    EXPECT_EQ(FormatViewText(ViewDatagram(Datagram(9, 9, "odd"), tracker)),
              "  #00009 2023-11-14 22:13:20.250 L9    odd\n");
}

TEST_F(UtcTime, GapsRestartsAndLossNoticesAreFlagged) {
    SequenceTracker tracker;
    // The first datagram seen sets the numbering; the tool may start late.
    EXPECT_EQ(ViewDatagram(Datagram(1, 65533, "a"), tracker).jump, 0);
    EXPECT_EQ(ViewDatagram(Datagram(1, 65534, "b"), tracker).jump, 0);
    // Across the wrap, two missing.
    const ViewedDatagram gap = ViewDatagram(Datagram(2, 1, "12 messages were lost"), tracker);
    // After 65534 the numbers 65535 and 0 were due before 1, so the jump is 2: the distance is
    // taken modulo 65536.
    EXPECT_EQ(gap.jump, 2);
    EXPECT_TRUE(gap.lossNotice);
    EXPECT_EQ(gap.lostCount, 12u);
    EXPECT_EQ(FormatViewText(gap),
              "! --- 2 datagram(s) missing before #00001\n"
              "! #00001 2023-11-14 22:13:20.250 error 12 messages were lost\n");
    const ViewedDatagram restart = ViewDatagram(Datagram(1, 0, "Log message transmission enabled"), tracker);
    // Going from 1 back to 0 must give a negative jump, not a gap of 65534. The tracker then
    // carries on from 0, so the 1 below follows without a jump.
    EXPECT_LT(restart.jump, 0);
    EXPECT_EQ(FormatViewText(restart).substr(0, 46), "! --- numbering went back to #00000 (sender re");
    EXPECT_EQ(ViewDatagram(Datagram(1, 1, "x"), tracker).jump, 0);
}

TEST(KpxlogView, OnlyTheSendersExactNoticeCountsAsLoss) {
    // A notice needs level 2 and a text that is nothing but an unsigned number and these words.
    // The failing rows each break one of these conditions.
    const struct {
        uint16_t level;
        const char* text;
        bool notice;
    } cases[] = {
        {2, "3 messages were lost", true},   {1, "3 messages were lost", false},  {2, "3 messages were lost!", false},
        {2, "-3 messages were lost", false}, {2, " 3 messages were lost", false}, {2, "messages were lost", false},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.text);
        SequenceTracker tracker;
        EXPECT_EQ(ViewDatagram(Datagram(test.level, 0, test.text), tracker).lossNotice, test.notice);
    }
}

TEST(KpxlogView, ForeignDatagramsAreShownAsSuchAndLeaveTheNumberingAlone) {
    SequenceTracker tracker;
    ViewDatagram(Datagram(1, 40, "a"), tracker);
    const std::vector<uint8_t> shortOne(100, 0x41);
    // A record takes 524 bytes, so 100 cannot be one. The tracker must not advance for it: 41
    // still follows 40 below.
    const ViewedDatagram foreign = ViewDatagram(shortOne, tracker);
    EXPECT_FALSE(foreign.valid);
    EXPECT_EQ(FormatViewText(foreign), "? datagram of 100 bytes is not a log record\n");
    EXPECT_EQ(FormatViewJson(foreign), "{\"malformed\":true,\"size\":100}\n");
    EXPECT_EQ(ViewDatagram(Datagram(1, 41, "b"), tracker).jump, 0);
}

TEST(KpxlogView, ControlCharactersNeverReachTheTerminal) {
    SequenceTracker tracker;
    const std::string line =
        FormatViewText(ViewDatagram(Datagram(1, 0, "red \x1B[31m\r\nbell\x07 caf\xC3\xA9"), tracker));
    EXPECT_EQ(line.find('\x1B'), std::string::npos);
    // Carriage return and line feed are escaped too, so one record cannot break into several
    // lines, while the valid UTF-8 letter at the end passes unchanged.
    EXPECT_NE(line.find("red \\x1B[31m\\x0D\\x0Abell\\x07 caf\xC3\xA9\n"), std::string::npos) << line;
}

TEST(KpxlogView, C1AndBidiControlsNeverReachTheTerminal) {
    SequenceTracker tracker;
    const std::string line = FormatViewText(
        ViewDatagram(Datagram(1, 0, "finished: \xC2\x9B" "2J\xE2\x80\xAE" "SSECCUS \x9B"), tracker));
    EXPECT_NE(line.find("finished: \\u009B2J\\u202ESSECCUS \\x9B\n"), std::string::npos) << line;
}

// Anybody on the network can send a line: each shows where it came from.
TEST_F(UtcTime, EveryLineNamesItsSender) {
    SequenceTracker tracker;
    ViewedDatagram viewed = ViewDatagram(Datagram(2, 3, "Transfer failed"), tracker);
    // The top byte of the number is the first part of the address. The sender is filled in after
    // ViewDatagram, which is given just the bytes and the tracker.
    viewed.sender = SenderText(0x7F000001, 40001);
    EXPECT_EQ(FormatViewText(viewed), "  127.0.0.1:40001 #00003 2023-11-14 22:13:20.250 error Transfer failed\n");
    EXPECT_TRUE(FormatViewJson(viewed).starts_with("{\"from\":\"127.0.0.1:40001\",\"seq\":3,")) << FormatViewJson(viewed);
    // Numbers 4 to 8 are missing between 3 and 9, hence 5. The gap counts against the tracker's
    // previous datagram even though the sender set below differs.
    viewed = ViewDatagram(Datagram(2, 9, "later"), tracker);
    viewed.sender = SenderText(0xC0A80A05, 10009);
    EXPECT_TRUE(FormatViewText(viewed).starts_with("! 192.168.10.5:10009 --- 5 datagram(s) missing before #00009\n"))
        << FormatViewText(viewed);
    ViewedDatagram foreign = ViewDatagram(std::vector<uint8_t>(7, 0), tracker);
    foreign.sender = SenderText(0x0A000001, 5);
    EXPECT_EQ(FormatViewText(foreign), "? 10.0.0.1:5 datagram of 7 bytes is not a log record\n");
}

TEST_F(UtcTime, JsonLinesCarryTheSameFacts) {
    SequenceTracker tracker;
    EXPECT_EQ(FormatViewJson(ViewDatagram(Datagram(1, 5, "say \"hi\"\t\x01"), tracker)),
              "{\"seq\":5,\"time\":\"2023-11-14 22:13:20.250\",\"filetime\":" + std::to_string(kFileTime) +
                  ",\"level\":1,\"text\":\"say \\\"hi\\\"\\t\\u0001\"}\n");
    // The two counts have different sources: 6, 7 and 8 are missing from the numbering, while the
    // 4 is read from the notice's text.
    EXPECT_EQ(FormatViewJson(ViewDatagram(Datagram(2, 9, "4 messages were lost"), tracker)),
              "{\"seq\":9,\"time\":\"2023-11-14 22:13:20.250\",\"filetime\":" + std::to_string(kFileTime) +
                  ",\"level\":2,\"text\":\"4 messages were lost\",\"missing_before\":3,\"lost\":4}\n");
    // Bytes that are not UTF-8 still give valid JSON.
    const std::string invalid = FormatViewJson(ViewDatagram(Datagram(1, 10, "bad \xFF byte"), tracker));
    // The byte FF is replaced by U+FFFD, which is EF BF BD in UTF-8.
    EXPECT_NE(invalid.find("\"text\":\"bad \xEF\xBF\xBD byte\""), std::string::npos) << invalid;
}

TEST(KpxlogOptions, CommandLines) {
    // Ports run from 1 to 65535. A count of 0 is what remains when --count is absent, so asking
    // for 0 is refused. In the failing rows the columns after ok are not compared.
    const struct {
        std::vector<std::string> arguments;
        bool ok;
        uint16_t port;
        const char* bind;
        bool json;
        uint64_t count;
    } cases[] = {
        {{}, true, 10009, "0.0.0.0", false, 0},
        {{"--port", "5000", "--bind", "127.0.0.1", "--json", "--count", "3"}, true, 5000, "127.0.0.1", true, 3},
        {{"--port", "0"}, false, 0, "", false, 0},
        {{"--port", "65536"}, false, 0, "", false, 0},
        {{"--port", "12x"}, false, 0, "", false, 0},
        {{"--port"}, false, 0, "", false, 0},
        {{"--bind", "localhost"}, false, 0, "", false, 0},
        {{"--count", "0"}, false, 0, "", false, 0},
        {{"--verbose"}, false, 0, "", false, 0},
        {{"-?"}, true, 10009, "0.0.0.0", false, 0},
        {{"/?"}, true, 10009, "0.0.0.0", false, 0},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(::testing::PrintToString(test.arguments));
        ReceiverOptions options;
        std::string error;
        ASSERT_EQ(ParseReceiverOptions(test.arguments, options, error), test.ok);
        if (!test.ok) {
            EXPECT_FALSE(error.empty());
            continue;
        }
        EXPECT_EQ(options.port, test.port);
        EXPECT_EQ(options.bindAddress, test.bind);
        EXPECT_EQ(options.json, test.json);
        EXPECT_EQ(options.count, test.count);
        EXPECT_EQ(options.help, test.arguments.size() == 1 && test.arguments[0].find('?') != std::string::npos)
            << "Windows asks for the help with /? and -?";
    }
}
