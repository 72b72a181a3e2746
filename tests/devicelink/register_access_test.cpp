/*
 * Checks the exact words, log lines and transaction numbers of register and FIFO transfers against
 * a scripted instrument. Register access and FIFO writes take their number when the call starts,
 * so even a failed or refused call uses it up. A FIFO read moves the counter only once an
 * acknowledgement with the matching number has come in. Several tests therefore set the counter
 * first and check it again after the call.
 */
#include "devicelink/register_access.h"

#include <gmock/gmock.h>

#include "base/wire_protocol.h"
#include "devicelink/transaction_number.h"
#include "devicelink_fixture.h"
#include "scripted_usb.h"

using namespace kpx;

using ::testing::ElementsAre;

// The pair borrows the instrument's command endpoints, so the instrument is declared first and
// outlives it.
class RegisterAccessTest : public DeviceLinkTest {
protected:
    ScriptedInstrument instrument{"KPX-630", u"A1B2C3D4"};
    EndpointPair pair{&instrument.commandIn, &instrument.commandOut};
};

TEST_F(RegisterAccessTest, WriteRegisterSendsItsLayoutAndTakesANumber) {
    SetTransactionNumberForTest(41);
    EXPECT_TRUE(WriteRegister(pair, reg::ISP_CTRL, 0x41));
    ASSERT_EQ(instrument.commandOut.sent.size(), 1u);
    // A write is five words: tag, number, register, word count and value. The number is decimal 41
    // and the value hex 41, so a mix-up of the two would show.
    EXPECT_EQ(instrument.commandOut.sent[0], Words({wire::kTagRegisterWrite, 41, 0x10, 1, 0x41}));
    EXPECT_EQ(CurrentTransactionNumber(), 42u);
    EXPECT_EQ(instrument.registers[reg::ISP_CTRL], 0x41u);
    EXPECT_THAT(LevelTexts(log), ElementsAre("1 Written to register 10 value 41"));
}

TEST_F(RegisterAccessTest, ReadWordRegisterSendsItsLayoutAndReturnsWordFour) {
    instrument.registers[reg::PD_VERSION] = 0x00010203;
    SetTransactionNumberForTest(9);
    uint32_t value = 0;
    EXPECT_TRUE(ReadWordRegister(pair, reg::PD_VERSION, value));
    EXPECT_EQ(value, 0x00010203u);
    // A read request has four words and ends in a zero, since it carries no value. The reply
    // brings the value in word 4, counted from zero.
    EXPECT_EQ(instrument.commandOut.sent[0], Words({wire::kTagRegisterRead, 9, 0xE40, 0}));
    EXPECT_EQ(CurrentTransactionNumber(), 10u);
    EXPECT_THAT(LevelTexts(log), ElementsAre("1 Read from register E40 value 10203"));
}

TEST_F(RegisterAccessTest, FourWordRegisterReadReplyIsTooShort) {
    instrument.mangle = [](std::vector<uint8_t>& reply) {
        reply.resize(16);
        return true;
    };
    // The 77 shows that a failed read leaves the caller's variable alone. Sixteen bytes end with
    // word 3, just before the value.
    uint32_t value = 77;
    EXPECT_FALSE(ReadWordRegister(pair, reg::ISP_CTRL, value));
    EXPECT_EQ(value, 77u);
    EXPECT_THAT(LevelTexts(log), ElementsAre("2 Reply for register 0x10 read request is too short, 4 of 5"));
}

TEST_F(RegisterAccessTest, FailuresLogTheirLineAndTheCounterIsNotRestored) {
    // One row for each exchange and the half of it that fails: with failSend the request does not
    // get out, otherwise it is sent and no reply comes. The text is the last line logged, after
    // any lines from the transfers below.
    struct Case {
        const char* what;
        bool failSend;
        std::function<bool(const EndpointPair&)> call;
        const char* line;
    };
    const Case cases[] = {
        {"write, send", true, [](const EndpointPair& p) { return WriteRegister(p, 0x12, 0xAB); },
         "Error writing register 12 value AB"},
        {"write, reply", false, [](const EndpointPair& p) { return WriteRegister(p, 0x12, 0xAB); },
         "Error reading response after writing register 12 value AB"},
        {"read, send", true,
         [](const EndpointPair& p) {
             uint32_t v;
             return ReadWordRegister(p, 0x2B, v);
         },
         "Error request reading register 2B"},
        {"read, reply", false,
         [](const EndpointPair& p) {
             uint32_t v;
             return ReadWordRegister(p, 0x2B, v);
         },
         "Error reading response after writing register 0x2B"},
        {"fifo, send", true,
         [](const EndpointPair& p) {
             const uint8_t d[8] = {};
             return WriteFifoRegister(p, d);
         },
         "Error writing FIFO register 15"},
        {"fifo, reply", false,
         [](const EndpointPair& p) {
             const uint8_t d[8] = {};
             return WriteFifoRegister(p, d);
         },
         "Error reading response after writing FIFO register 15"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new instrument for each row, so that no queued reply or recorded request carries over
        // from the row before.
        ScriptedInstrument device{"KPX-630", u"A1B2C3D4"};
        device.answer = false;
        // The fallback applies to each transfer without a scripted step, so all the retries of the
        // request fail and not just the first.
        if (c.failSend) device.commandOut.fallback = Failure(600);
        SetTransactionNumberForTest(100);
        log.Clear();
        EXPECT_FALSE(c.call({&device.commandIn, &device.commandOut}));
        const auto lines = log.Lines();
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back().level, 2);
        EXPECT_EQ(lines.back().text, c.line);
        // The failed exchange keeps its number: the next request carries 101.
        device.answer = true;
        // A default step makes sends succeed again, and together with the answers switched on
        // above the same instrument works for the follow-up read.
        device.commandOut.fallback = TransferStep{};
        uint32_t value;
        EXPECT_TRUE(ReadWordRegister({&device.commandIn, &device.commandOut}, 0, value));
        EXPECT_EQ(WordAt(device.commandOut.sent.back(), 1), 101u);
    }
}

TEST_F(RegisterAccessTest, MissingEndpointFailsLikeAFailedTransfer) {
    // Without an OUT endpoint the send fails; without an IN endpoint the request goes out and the
    // wait for the reply fails. Both are handled without touching the null pointer, and both use a
    // number, so the counter goes from 0 to 2.
    EXPECT_FALSE(WriteRegister({&instrument.commandIn, nullptr}, 0x10, 1));
    EXPECT_FALSE(WriteRegister({nullptr, &instrument.commandOut}, 0x10, 1));
    EXPECT_EQ(CurrentTransactionNumber(), 2u);
    EXPECT_THAT(log.Texts(), ElementsAre("Error writing register 10 value 1",
                                         "Error reading response after writing register 10 value 1"));
}

TEST_F(RegisterAccessTest, FifoWriteSendsWholeWordsAndTracesTheFirstBytes) {
    struct Case {
        std::vector<uint8_t> data;
        size_t sentBytes;
        const char* line;
    };
    const Case cases[] = {
        {{1, 2, 3, 4, 5, 6, 7, 8}, 24, "1 Written to FIFO register 15: 01 02 03 04 ... (8 bytes)"},
        {{1, 2, 3, 4, 5, 6}, 20, "1 Written to FIFO register 15: 01 02 03 04 ... (6 bytes)"},
        {{0xA1, 0xB2}, 16, "1 Written to FIFO register 15: A1 B2 00 00 ... (2 bytes)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        instrument.commandOut.sent.clear();
        log.Clear();
        // Read before the call, because the write moves the counter on.
        const uint32_t tns = CurrentTransactionNumber();
        EXPECT_TRUE(WriteFifoRegister(pair, c.data));
        ASSERT_EQ(instrument.commandOut.sent.size(), 1u);
        const auto& sent = instrument.commandOut.sent[0];
        ASSERT_EQ(sent.size(), c.sentBytes);
        EXPECT_EQ(WordAt(sent, 0), wire::kTagFifoWrite);
        EXPECT_EQ(WordAt(sent, 1), tns);
        EXPECT_EQ(WordAt(sent, 2), 0x15u);
        EXPECT_EQ(WordAt(sent, 3), c.data.size() / 4);
        // Compares only as many bytes as were sent after the header: eight, four and none for the
        // three rows.
        EXPECT_TRUE(std::equal(sent.begin() + 16, sent.end(), c.data.begin()));
        EXPECT_THAT(LevelTexts(log), ElementsAre(c.line));
    }
}

TEST_F(RegisterAccessTest, FifoWriteLimitIs16368BytesAndARefusalStillTakesANumber) {
    // The largest write: 16368 data bytes and the 16-byte header fill 16384 bytes exactly.
    std::vector<uint8_t> data(16368, 0x5A);
    EXPECT_TRUE(WriteFifoRegister(pair, data));
    EXPECT_EQ(instrument.commandOut.sent.back().size(), 16384u);
    log.Clear();
    // One byte more is enough for a refusal: 16369 is the 3FF1 in the message. The check comes
    // before the send, so the count of sent requests stays at one, but after the number was taken.
    data.push_back(0);
    const uint32_t before = CurrentTransactionNumber();
    EXPECT_FALSE(WriteFifoRegister(pair, data));
    EXPECT_EQ(CurrentTransactionNumber(), before + 1);
    EXPECT_EQ(instrument.commandOut.sent.size(), 1u);
    EXPECT_THAT(LevelTexts(log), ElementsAre("2 Too much data to write 0x3FF1"));
}

// Starts from number 5 with five words in the FIFO, one more than the 16-byte buffer of most tests
// takes, so a read that ignores the requested size would show.
class ReadFifoTest : public RegisterAccessTest {
protected:
    ReadFifoTest() {
        SetTransactionNumberForTest(5);
        instrument.fifoToRead = {0x11111111, 0x22222222, 0x33333333, 0x44444444, 0x55555555};
    }
    // The caller's buffer sits inside a guarded one, so a write past it shows.
    std::vector<uint8_t> guarded = std::vector<uint8_t>(64, 0xEE);
    // The usable part starts at byte 8, so size may be at most 56 here; more would reach past the
    // 64 bytes.
    std::span<uint8_t> Buffer(size_t size) { return std::span(guarded).subspan(8, size); }
    // Looks at the bytes in front of and behind the buffer. With size 0 the whole area counts as
    // guard, which proves that nothing was written at all.
    bool GuardsIntact(size_t size) const {
        for (size_t i = 0; i < guarded.size(); ++i)
            if ((i < 8 || i >= 8 + size) && guarded[i] != 0xEE) return false;
        return true;
    }
};

TEST_F(ReadFifoTest, ReadTakesTheAnnouncedWordsAndAdvancesTheCounterOnTheMatchingReply) {
    uint32_t received = 0;
    EXPECT_TRUE(ReadFifoData(pair, Buffer(16), received));
    EXPECT_EQ(received, 16u);
    // The last word is the number of words wanted, 16 / 4 = 4.
    EXPECT_EQ(instrument.commandOut.sent[0], Words({wire::kTagFifoRead, 5, 0x2A, 1, 4}));
    EXPECT_EQ(ReadLe32(guarded, 8), 0x11111111u);
    // Offset 20 is the 8 guard bytes plus three words, so this is the fourth and last word taken.
    EXPECT_EQ(ReadLe32(guarded, 20), 0x44444444u);
    EXPECT_TRUE(GuardsIntact(16));
    EXPECT_EQ(CurrentTransactionNumber(), 6u);
    // A successful FIFO read leaves no trace, unlike a register read or a FIFO write.
    EXPECT_TRUE(log.Lines().empty());
    // Single transfers under the endpoint's own time-out, not the reply read's.
    EXPECT_THAT(instrument.commandIn.timeOutsSeen, ElementsAre(500u));
}

TEST_F(ReadFifoTest, StaleReplyFailsOnTheTnsAndTheSameNumberIsSentAgain) {
    // Queued ahead of the instrument's own answer, with number 4 where 5 is expected. The 3 below
    // shows that a failure resets the received count.
    instrument.commandIn.script.push_back({true, Words({wire::kTagAck, 4, 0x2A, 1, 9}), -1, 0});
    uint32_t received = 3;
    EXPECT_FALSE(ReadFifoData(pair, Buffer(16), received));
    EXPECT_EQ(received, 0u);
    EXPECT_EQ(CurrentTransactionNumber(), 5u);
    EXPECT_THAT(LevelTexts(log), ElementsAre("2 ReadFifoData reg 0x2A TNS mismatch 4 expected 5"));
    // The real answer to the first request is now the stale one; the repeat
    // carries the same number and takes it.
    EXPECT_TRUE(ReadFifoData(pair, Buffer(16), received));
    EXPECT_EQ(WordAt(instrument.commandOut.sent[1], 1), 5u);
}

TEST_F(ReadFifoTest, RequestAbove4076BytesIsSentThenRefused) {
    // 4080 bytes are 1020 words, and FF0 in the message. The request is sent before the size is
    // checked, but no reply is read, so the counter stays at 5.
    std::vector<uint8_t> big(4080);
    uint32_t received = 0;
    EXPECT_FALSE(ReadFifoData(pair, big, received));
    ASSERT_EQ(instrument.commandOut.sent.size(), 1u);
    EXPECT_EQ(WordAt(instrument.commandOut.sent[0], 4), 1020u);
    EXPECT_EQ(instrument.commandIn.transfers, 0);
    EXPECT_THAT(LevelTexts(log), ElementsAre("2 Too much data to read FF0"));
    EXPECT_EQ(CurrentTransactionNumber(), 5u);

    // Clears what the IN endpoint still has queued, so the next read meets the answer to its own
    // request. 4076 bytes is the largest size accepted.
    instrument.commandIn.script.clear();
    big.resize(4076);
    EXPECT_TRUE(ReadFifoData(pair, big, received));
}

TEST_F(ReadFifoTest, BadRepliesAreRefusedWithBothNumbersAndNothingPastTheBufferIsWritten) {
    // The last field shows the order of the checks. A reply with the wrong tag, or an empty one
    // whose tag counts as 0, is refused before the counter moves. Once tag and number match, the
    // counter goes to 6, even if the word count then turns out missing or wrong.
    struct Case {
        const char* what;
        std::vector<uint8_t> reply;
        const char* line;
        uint32_t counterAfter;
    };
    const Case cases[] = {
        {"not an ack", Words({0x12345678, 5, 0x2A, 1, 1}), "2 Not an ACK response 12345678", 5},
        {"announces more than it carries", Words({wire::kTagAck, 5, 0x2A, 3, 1, 2}),
         "2 ReadFifoData reply announces 3 words but carries 2", 6},
        {"announces more than was asked", Words({wire::kTagAck, 5, 0x2A, 5, 1, 2, 3, 4, 5}),
         "2 ReadFifoData reply announces 5 words, 4 requested", 6},
        {"no count word", Words({wire::kTagAck, 5}), "2 ReadFifoData reply too short, 8 bytes", 6},
        {"empty", {}, "2 Not an ACK response 0", 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetTransactionNumberForTest(5);
        // With the instrument silent, the scripted reply is the only one the read can get.
        instrument.answer = false;
        instrument.commandIn.script = {{true, c.reply, -1, 0}};
        log.Clear();
        uint32_t received = 7;
        EXPECT_FALSE(ReadFifoData(pair, Buffer(16), received));
        EXPECT_EQ(received, 0u);
        EXPECT_TRUE(GuardsIntact(0));
        EXPECT_EQ(CurrentTransactionNumber(), c.counterAfter);
        EXPECT_THAT(LevelTexts(log), ElementsAre(c.line));
    }
}

TEST_F(ReadFifoTest, TransferFailuresGiveTheirReportAndLine) {
    uint32_t received = 0;
    // A missing endpoint is noticed before any transfer, so there is one line and no transfer
    // report.
    EXPECT_FALSE(ReadFifoData({&instrument.commandIn, nullptr}, Buffer(16), received));
    EXPECT_THAT(log.Texts(), ElementsAre("Null end points in ReadFifoData, addr = 2A"));

    log.Clear();
    instrument.commandOut.script = {Failure(0)};
    EXPECT_FALSE(ReadFifoData(pair, Buffer(16), received));
    EXPECT_THAT(log.Texts(),
                ElementsAre("Cypress: ReadFifoData OUT nt C0000001 err 00000000",
                            "Cypress: ReadFifoData OUT nt C0000001 err 00000000", "error writing fifo: 0 0 5"));
    log.Clear();
    // The transfer reports success but moved only 12 bytes of the 20-byte request. That counts as
    // a failure too, and the C in the line is those 12 bytes in hex.
    instrument.commandOut.script = {{true, {}, 12, 0}};
    EXPECT_FALSE(ReadFifoData(pair, Buffer(16), received));
    EXPECT_EQ(log.Texts().back(), "error writing fifo: 1 C 5");

    log.Clear();
    instrument.answer = false;
    // Removes replies left from the calls above; with the instrument silent the IN transfer then
    // has nothing to deliver.
    instrument.commandIn.script.clear();
    EXPECT_FALSE(ReadFifoData(pair, Buffer(16), received));
    EXPECT_THAT(log.Texts(),
                ElementsAre("Cypress: ReadFifoData IN nt C0000001 err 00000000",
                            "Cypress: ReadFifoData IN nt C0000001 err 00000000", "error response for writing fifo: 0"));
    // One transfer, no retries.
    EXPECT_EQ(instrument.commandIn.failures, 1);
    EXPECT_EQ(CurrentTransactionNumber(), 5u);
}

TEST_F(RegisterAccessTest, ProbeNeedsBothEndpointsAndANonZeroFirmwareVersion) {
    EXPECT_TRUE(ProbeDevice(pair));
    log.Clear();
    // A missing endpoint makes the probe fail without a line, so nothing was read. With version 0
    // the read works and leaves its trace, and only the value makes the probe fail.
    EXPECT_FALSE(ProbeDevice({nullptr, &instrument.commandOut}));
    EXPECT_TRUE(log.Lines().empty());
    instrument.registers[reg::FW_VERSION] = 0;
    EXPECT_FALSE(ProbeDevice(pair));
    EXPECT_THAT(LevelTexts(log), ElementsAre("1 Read from register 0 value 00"));
}
