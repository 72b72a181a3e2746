/*
 * Runs ProgramImage against a scripted instrument and checks the exact order of register and FIFO
 * requests, the log and status texts, the prompts and the virtual time spent. Each test queues the
 * words that successive ISP_STS reads return, starts an operation and compares what was sent and
 * reported. A script follows the phases of the operation: one word for the echo of the
 * destination, words for the erase until state 2, one word before each burst of data, then words
 * until state 0 means completion. Once the queue is empty its last word repeats, so a script that
 * ends early looks like a device that stalls.
 */
#include "engine/program_image.h"

#include <numeric>

#include "scripted_isp.h"
#include "support/masked_seconds.h"

using namespace kpx;

namespace {

class ProgramImageTest : public ScriptedIspTest {
protected:
    // A total of 100000 bytes and a divisor of 10 let bar positions be checked by hand: 512 bytes
    // written give 512 / 10 = 51.
    ProgramImageTest() {
        session.jobTotalBytes = 100000;
        session.progressDivisor = 10;
    }
    // Passes no blank head. The destination has to agree with the echo in the scripted words, so
    // scripts for the default destination are built with Sts(1, ...).
    bool Program(const std::vector<uint8_t>& image, uint8_t destination = 1, uint32_t address = 0) {
        return ProgramImage(session, reporter, Pair(), image.data(), static_cast<uint32_t>(image.size()), address,
                            destination);
    }
    // The trace from the first FIFO write on.
    std::vector<std::string> DataTrace() const {
        std::vector<std::string> trace = Trace();
        const auto first = std::find_if(trace.begin(), trace.end(), [](const std::string& t) { return t[0] == 'F'; });
        // Steps back two entries to keep the status read and the ISP_SPACE read that led to the
        // first FIFO write. The size, address and destination writes always come earlier, so there
        // is room for that; without a FIFO write the result is empty.
        return std::vector<std::string>(first == trace.end() ? first : first - 2, trace.end());
    }
    std::vector<std::string> Messages() const {
        std::vector<std::string> texts;
        for (const Prompt& prompt : prompter.asked) texts.push_back(prompt.caption + ": " + prompt.text);
        return texts;
    }
};

std::vector<uint8_t> Pattern(size_t size) {
    std::vector<uint8_t> bytes(size);
    // Gives 1, 8, 15 and so on. Since 7 is odd, all 256 byte values appear before the sequence
    // repeats, so a dropped or shifted byte shows in the comparison.
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 1);
    return bytes;
}

TEST_F(ProgramImageTest, WholeOperationInOrderWithItsReports) {
    // In order: the echo, block 1 being erased, the erase done, room in the FIFO, and idle. These
    // are the five R14 entries in the trace below.
    statuses = {Sts(1, 1), Sts(1, 1, true, 1), Sts(1, 2), Sts(1, 2), Sts(1, 0)};
    const std::vector<uint8_t> image = Pattern(1024);
    EXPECT_TRUE(Program(image));
    // Values are in hex, so W13=400 is the size of 1024 bytes. One ISP_SPACE read covers both
    // chunks, because the fixture's 1024 free words hold 4096 bytes.
    EXPECT_EQ(Trace(), (std::vector<std::string>{"W13=400", "W12=0", "W14=1", "R14", "R14", "R14", "R14", "R15", "F512",
                                                 "F512", "R14"}));
    EXPECT_EQ(FifoBytes(), image);
    EXPECT_EQ(session.bytesWritten, 1024);
    EXPECT_EQ(reporter.Log(), "Erased in 0.0 seconds\r\nWritten in 0.0 seconds\r\n");
    EXPECT_EQ(reporter.Texts(JobEventKind::Status).front(), "Erasing block #  1");
    EXPECT_TRUE(prompter.asked.empty());
}

// A front end decides on the job's events, never on its texts: each counter
// line comes right after its count, and a step ends right after its line.
TEST_F(ProgramImageTest, EachCounterLineFollowsItsCountAndEachStepEndsAfterItsLine) {
    // 1000 free words make bursts of 4000 bytes, so 20000 bytes need five bursts and five status
    // words between the end of the erase and the counter 7 of the completion.
    instrument.registers[reg::ISP_SPACE] = 1000;
    statuses = {Sts(1, 1), Sts(1, 1, true, 1), Sts(1, 1, true, 2), Sts(1, 2),          Sts(1, 2), Sts(1, 2),
                Sts(1, 2), Sts(1, 2),          Sts(1, 2),          Sts(1, 2, true, 7), Sts(1, 0)};
    ASSERT_TRUE(Program(Pattern(20000)));

    using Kind = JobStepEvent::Kind;
    const std::vector<JobEvent> events = reporter.Events();
    std::vector<std::string> seen;
    for (const JobStepEvent& step : reporter.StepEvents()) {
        if (step.kind == Kind::Counted) {
            // The field before is an index into the recorded events: the line that follows a step
            // is at that index, and the line it came after is one lower. The range checks keep a
            // missing line from being read out of bounds.
            ASSERT_LT(step.before, events.size());
            const JobEvent& line = events[step.before];
            EXPECT_EQ(line.kind, JobEventKind::Status);
            seen.push_back(std::to_string(static_cast<int>(step.step)) + " " + std::to_string(step.done) + "/" +
                           std::to_string(step.total) + " " + line.text);
        } else {
            ASSERT_EQ(step.kind, Kind::Ended);
            ASSERT_GT(step.before, 0u);
            const JobEvent& line = events[step.before - 1];
            EXPECT_EQ(line.kind, JobEventKind::Log);
            // The seconds are the wall clock's, whole seconds apart.
            seen.push_back(std::to_string(static_cast<int>(step.step)) + " ended " + MaskedSeconds(line.text));
        }
    }
    // The leading digit is the step's enum value. A count may pass its total, as in 2/1 for the
    // erase, and the completion has no total at all. After 4000 the next report is due at 14000 or
    // more, which the fourth burst reaches with 16000; the last 4000 bytes are too few for
    // another. The writing step ends only after the completion wait.
    EXPECT_EQ(seen, (std::vector<std::string>{"0 1/1 Erasing block #  1", "0 2/1 Erasing block #  2",
                                              "0 ended Erased in # seconds\r\n",
                                              "1 4000/20000 this part 4000 of 20000 / total 4000 of 100000",
                                              "1 16000/20000 this part 16000 of 20000 / total 16000 of 100000",
                                              "2 7/0 Waiting for completion 7", "1 ended Written in # seconds\r\n"}));
}

// 1000 words are 4000 bytes: seven chunks of 512 make 3584 and leave 416. The other 1000 bytes
// need a fresh status and space read, then go as 512 and 488. A burst never exceeds the space that
// was read.
TEST_F(ProgramImageTest, FreeSpaceOf1000WordsGivesSevenFullChunksAndOneOf416) {
    statuses = {Sts(1, 2)};
    instrument.registers[reg::ISP_SPACE] = 1000;
    statuses = {Sts(1, 2), Sts(1, 2), Sts(1, 2), Sts(1, 2), Sts(1, 0)};
    EXPECT_TRUE(Program(Pattern(5000)));
    EXPECT_EQ(DataTrace(), (std::vector<std::string>{"R14", "R15", "F512", "F512", "F512", "F512", "F512", "F512",
                                                     "F512", "F416", "R14", "R15", "F512", "F488", "R14"}));
}

TEST_F(ProgramImageTest, NoFreeSpaceReadsTheStatusAgainAtOnce) {
    int spaceReads = 0;
    // The fixture's hook is copied into the capture before the assignment replaces it, so ISP_STS
    // reads still follow the script while ISP_SPACE answers 0 once and then 256 words.
    instrument.readHook = [&, hook = instrument.readHook](uint32_t address, uint32_t stored) {
        if (address == reg::ISP_SPACE) return ++spaceReads == 1 ? 0u : 256u;
        return hook(address, stored);
    };
    statuses = {Sts(1, 2), Sts(1, 2), Sts(1, 2), Sts(1, 2), Sts(1, 0)};
    const uint64_t before = clock.ElapsedUs();
    EXPECT_TRUE(Program(Pattern(512)));
    EXPECT_EQ(Trace(), (std::vector<std::string>{"W13=200", "W12=0", "W14=1", "R14", "R14", "R14", "R15", "R14", "R15",
                                                 "F512", "R14"}));
    // A pause between the two space reads would add to the 500 ms, so this proves that a reading
    // of zero space is retried without sleeping.
    EXPECT_EQ(clock.ElapsedUs() - before, 500'000u) << "only the pause before the echo read";
}

TEST_F(ProgramImageTest, ProgressIsReportedAfterTheFirstChunkAndThenOncePer10000Bytes) {
    instrument.registers[reg::ISP_SPACE] = 128;  // one chunk per burst
    statuses = {Sts(1, 2)};
    const uint32_t size = 25600;
    // Two words serve the echo and the end of the erase, and 25600 / 512 = 50 serve one burst
    // each. The idle word must come after all 52, or the operation would end with data left.
    std::deque<uint32_t> script(2 + size / 512, Sts(1, 2));
    script.push_back(Sts(1, 0));
    statuses = script;
    EXPECT_TRUE(Program(Pattern(size)));
    std::vector<std::string> progress;
    for (const std::string& text : reporter.Texts(JobEventKind::Status))
        if (text.rfind("this part", 0) == 0) progress.push_back(text);
    // Reports come at burst ends only. 512 + 10000 = 10512 is first passed at 21 chunks, 10752
    // bytes, and 20752 at 41 chunks, 20992 bytes. The end of the data gets no line of its own.
    EXPECT_EQ(progress, (std::vector<std::string>{"this part 512 of 25600 / total 512 of 100000",
                                                  "this part 10752 of 25600 / total 10752 of 100000",
                                                  "this part 20992 of 25600 / total 20992 of 100000"}));
    std::vector<int32_t> positions;
    for (const JobEvent& event : reporter.Of(JobEventKind::Position)) positions.push_back(event.first);
    EXPECT_EQ(positions, (std::vector<int32_t>{51, 1075, 2099}));
}

TEST_F(ProgramImageTest, FiveFullReadingsThenRoomGoOnSixEndTheOperation) {
    statuses = {Sts(1, 2), Sts(1, 2)};
    // The false argument clears the not-full flag, so these words say that the FIFO has no room
    // while the state is still 2.
    for (int i = 0; i < 5; ++i) statuses.push_back(Sts(1, 2, false));
    statuses.push_back(Sts(1, 2));
    statuses.push_back(Sts(1, 0));
    EXPECT_TRUE(Program(Pattern(512)));
    EXPECT_TRUE(prompter.asked.empty());

    reporter.Clear();
    statuses = {Sts(1, 2), Sts(1, 2)};
    for (int i = 0; i < 6; ++i) statuses.push_back(Sts(1, 2, false));
    const uint64_t before = clock.ElapsedUs();
    EXPECT_FALSE(Program(Pattern(512)));
    // Six full readings have five waits of 20 ms between them: the sixth ends the operation
    // without sleeping again. The 500 ms are the pause before the echo is read.
    EXPECT_EQ(clock.ElapsedUs() - before, 500'000u + 5 * 20'000u);
    EXPECT_EQ(reporter.Log(), "Erased in 0.0 seconds\r\nSTS_NF timeout\r\nWritten in 0.0 seconds\r\n");
    EXPECT_EQ(Messages().back(), "Error: STS_NF timeout");
}

// The size register, the FIFO data and the byte count all use the size rounded up to whole 32-bit
// words, so 5 becomes 8 in each of them.
TEST_F(ProgramImageTest, SizeFiveIsPaddedToEightWithZeros) {
    statuses = {Sts(1, 2), Sts(1, 2), Sts(1, 2), Sts(1, 0)};
    const std::vector<uint8_t> image = {1, 2, 3, 4, 5};
    EXPECT_TRUE(Program(image));
    EXPECT_EQ(Trace().front(), "W13=8");
    EXPECT_EQ(FifoBytes(), (std::vector<uint8_t>{1, 2, 3, 4, 5, 0, 0, 0}));
    EXPECT_EQ(session.bytesWritten, 8);
}

// The blank head of an FPGA body is made chunk by chunk, wherever the chunks
// and the end of the image fall, and the image itself stays as it was.
TEST_F(ProgramImageTest, BlankHeadGoesAs0xFFThenTheImageThenThePadding) {
    struct BlankCase {
        uint32_t size;
        uint32_t blank;
    };
    // The blank head is absent, ends inside the first chunk, ends exactly on a chunk boundary,
    // ends inside a later chunk, covers an image of odd size, and is longer than the image.
    const BlankCase kCases[] = {{2048, 0}, {2048, 5}, {2048, 512}, {2049, 1000}, {1027, 1027}, {700, 4096}};
    for (const BlankCase& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.size << " blank " << c.blank);
        // The instrument gathers FIFO bytes across operations, so each case has to start from an
        // empty record.
        instrument.fifoWritten.clear();
        statuses = {Sts(3, 2), Sts(3, 2), Sts(3, 2), Sts(3, 0)};
        const std::vector<uint8_t> image = Pattern(c.size);
        const std::vector<uint8_t> before = image;
        ASSERT_TRUE(ProgramImage(session, reporter, Pair(), image.data(), c.size, 0, 3, c.blank));
        std::vector<uint8_t> expected = image;
        // The blank is cut off at the image size, and the padding stays zero even when all of the
        // image is blank: 1027 bytes of 0xFF are followed by one 0.
        std::fill_n(expected.begin(), std::min(c.blank, c.size), 0xFF);
        expected.resize((c.size + 3) / 4 * 4, 0);
        EXPECT_EQ(FifoBytes(), expected);
        EXPECT_EQ(image, before);
    }
}

TEST_F(ProgramImageTest, SizeZeroErasesSendsNothingAndWaitsForCompletion) {
    statuses = {Sts(1, 2), Sts(1, 2), Sts(1, 0)};
    // The pointer must not be null here, because absent data selects the erase-only path instead
    // of an empty write.
    const uint8_t none[1] = {};
    EXPECT_TRUE(ProgramImage(session, reporter, Pair(), none, 0, 0, 1));
    EXPECT_EQ(Trace(), (std::vector<std::string>{"W13=0", "W12=0", "W14=1", "R14", "R14", "R14"}));
    EXPECT_EQ(reporter.Log(), "Erased in 0.0 seconds\r\nWritten in 0.0 seconds\r\n");
}

// With a null pointer the operation stops once the erase reaches state 2: no space read, no wait
// for idle and no writing line. The size still goes to the device, 70000 being 11170 in hex.
TEST_F(ProgramImageTest, AbsentDataErasesOnly) {
    statuses = {Sts(3, 1), Sts(3, 2)};
    EXPECT_TRUE(ProgramImage(session, reporter, Pair(), nullptr, 70000, 0x1000, 3));
    EXPECT_EQ(Trace(), (std::vector<std::string>{"W13=11170", "W12=1000", "W14=3", "R14", "R14"}));
    EXPECT_EQ(reporter.StatusLine(), "Done erasing");
    EXPECT_EQ(reporter.Log(), "Erased in 0.0 seconds\r\nDone erasing\r\n");
}

// 11 is the last code with a text of its own; 12 and 255 check that larger codes get the fallback.
TEST(IspErrorTextTest, KnownCodesAndUnknownFrom12) {
    EXPECT_STREQ(IspErrorText(0), "No errors");
    EXPECT_STREQ(IspErrorText(4), "FLASH \u2018Write Enable\u2019 command fails");
    EXPECT_STREQ(IspErrorText(11), "No Power Delivery Controller");
    EXPECT_STREQ(IspErrorText(12), "Unknown error");
    EXPECT_STREQ(IspErrorText(255), "Unknown error");
}

// Every failure row: what the operator sees, and that nothing is retried.
struct FailureCase {
    const char* name;
    uint32_t refusedWrite;  // register whose write goes unanswered; 0: none
    // Words for successive ISP_STS reads; the last one repeats, and an empty list reads as 0.
    std::deque<uint32_t> statuses;
    bool spaceUnreadable;
    const char* status;  // last status line ("" = none)
    const char* log;
    const char* message;  // "caption: text"
    PromptIcon icon;
};

TEST_F(ProgramImageTest, EveryFailureIsShownOnceAndEndsTheOperation) {
    // Status words in the messages can be checked against Sts: code 5 with the error bit, the
    // not-full flag, state 2 and echo 1 make 00056201. Once writing has begun, its closing line is
    // logged even when it fails, so those rows end with the written line.
    const FailureCase cases[] = {
        {"size", reg::ISP_SIZE, {}, false, "", "", "Error: Error setting image size", PromptIcon::Error},
        {"address", reg::ISP_ADDR, {}, false, "", "", "Error: Error setting address", PromptIcon::Error},
        {"destination",
         reg::ISP_STS,
         {},
         false,
         "",
         "",
         "Not supported: The installed firmware doesn't support\r\nupdate with this utility.\r\n\r\nPlease refer to "
         "User Manual",
         PromptIcon::Warning},
        {"echo 0",
         0,
         {0},
         false,
         "Error setting destination: No errors, status 00000000",
         "Error setting destination: No errors, status 00000000\r\n",
         "Error: Error setting destination: No errors, status 00000000",
         PromptIcon::Error},
        {"echo with code 12",
         0,
         {Sts(0, 0, false, 0, 12, true)},
         false,
         "Error setting destination: Unknown error, status 000C2000",
         "Error setting destination: Unknown error, status 000C2000\r\n",
         "Error: Error setting destination: Unknown error, status 000C2000",
         PromptIcon::Error},
        {"erase stalls",
         0,
         {Sts(1, 1)},
         false,
         "Error waiting status for writing",
         "Erasing block #  Timeout waiting for operation 2\r\nError waiting status for writing\r\n",
         "Error: Error waiting status for writing",
         PromptIcon::Error},
        {"error bit while writing",
         0,
         {Sts(1, 2), Sts(1, 2), Sts(1, 2, true, 0, 5, true)},
         false,
         "Written in # seconds",
         "Erased in # seconds\r\n(2) Read from ISP_STS 00056201\r\nWritten in # seconds\r\n",
         "Error: Update failure, error 5 status 00056201",
         PromptIcon::Error},
        {"idle with data left",
         0,
         {Sts(1, 2), Sts(1, 2), Sts(1, 0)},
         false,
         "Written in # seconds",
         "Erased in # seconds\r\nWritten in # seconds\r\n",
         "Warning: Operation complete but not all data has been transferred.",
         PromptIcon::Warning},
        {"ISP_SPACE unreadable",
         0,
         {Sts(1, 2), Sts(1, 2), Sts(1, 2)},
         true,
         "Written in # seconds",
         "Erased in # seconds\r\nWritten in # seconds\r\n",
         "Error: Error reading ISP_SPACE register",
         PromptIcon::Error},
        {"completion stalls",
         0,
         {Sts(1, 2), Sts(1, 2), Sts(1, 2), Sts(1, 3)},
         false,
         "Written in # seconds",
         "Erased in # seconds\r\nWaiting for completion Timeout waiting for operation 0\r\n"
         "Error waiting status for completion\r\nWritten in # seconds\r\n",
         "Error: Error waiting status for completion",
         PromptIcon::Error},
        // Idle with the error bit is the device giving up, not completion.
        {"idle with the error bit",
         0,
         {Sts(1, 2), Sts(1, 2), Sts(1, 2), Sts(1, 0, true, 0, 3, true)},
         false,
         "Written in # seconds",
         "Erased in # seconds\r\n(2) Read from ISP_STS 00036001\r\nWritten in # seconds\r\n",
         "Error: Update failure, error 3 status 00036001",
         PromptIcon::Error},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh instrument, recorder and prompter for each row keep requests, texts and boxes of
        // one failure out of the next. The session is shared, which is why its byte count is not
        // checked here.
        ScriptedInstrument device{"KPX-630", u"A1B2C3D4"};
        std::deque<uint32_t> script = c.statuses;
        uint32_t last = 0;
        device.readHook = [&](uint32_t address, uint32_t stored) {
            if (address == reg::ISP_SPACE) return stored;
            if (address != reg::ISP_STS) return stored;
            if (!script.empty()) {
                last = script.front();
                script.pop_front();
            }
            return last;
        };
        device.registers[reg::ISP_SPACE] = 1024;
        device.mangle = [&](std::vector<uint8_t>& reply) {
            // Returning false drops the reply. The reply length tells the kinds apart: 16 bytes
            // acknowledge a write, 20 bytes carry a value that was read, and word 2 is the
            // register address in both.
            const uint32_t address = WordAt(reply, 2);
            if (c.spaceUnreadable && reply.size() == 20 && address == reg::ISP_SPACE) return false;
            return !(c.refusedWrite != 0 && reply.size() == 16 && address == c.refusedWrite);
        };
        RecordingJobReporter recorder;
        ScriptedPrompter answers;
        ScopedPrompter usePrompter(answers);
        const std::vector<uint8_t> image = Pattern(1024);
        EXPECT_FALSE(
            ProgramImage(session, recorder, {&device.commandIn, &device.commandOut}, image.data(), 1024, 0, 1));
        EXPECT_EQ(MaskedSeconds(recorder.StatusLine(), "in "), c.status);
        EXPECT_EQ(MaskedSeconds(recorder.Log(), "in "), c.log);
        // A single box also proves that no step asked or reported twice; the check must stop the
        // test before the entry is used.
        ASSERT_EQ(answers.asked.size(), 1u);
        EXPECT_EQ(answers.asked[0].caption + ": " + answers.asked[0].text, c.message);
        EXPECT_EQ(answers.asked[0].icon, c.icon);
    }
}

TEST_F(ProgramImageTest, FailedFifoWriteIsReportedWithoutABox) {
    statuses = {Sts(1, 2), Sts(1, 2), Sts(1, 2)};
    instrument.mangle = [](std::vector<uint8_t>& reply) {
        // Drops only the acknowledgement of a 512-byte chunk, which is 128 words at address 15
        // hex. Reads of ISP_SPACE use the same address but their replies are 20 bytes long, so
        // they still get through.
        return !(reply.size() == 16 && WordAt(reply, 2) == 0x15 && WordAt(reply, 3) == 128);
    };
    EXPECT_FALSE(Program(Pattern(1024)));
    EXPECT_EQ(MaskedSeconds(reporter.Log(), "in "),
              "Erased in # seconds\r\nerror writing fifo: 0 of 1024\r\nWritten in # seconds\r\n");
    EXPECT_TRUE(prompter.asked.empty());
}

}  // namespace
