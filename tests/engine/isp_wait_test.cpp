/*
 * Checks the wait that polls the instrument's status until it reports a wanted state. Each test
 * scripts the status replies, runs the wait on a virtual clock, then compares the reads made, the
 * time spent or what the reporter was told. The poll interval comes out at 400 ms here, and the
 * expected times are built on it.
 */
#include "engine/isp_wait.h"

#include "scripted_isp.h"

namespace {

using IspWaitTest = ScriptedIspTest;

// A total of 300 is more than one byte can count, so the counter of a full erase wraps.
constexpr IspWaitCounter kErase{"Erasing block # ", JobStep::Erase, 300};
constexpr IspWaitCounter kCompletion{"Waiting for completion", JobStep::Completion};

TEST_F(IspWaitTest, StateAlreadyReachedCostsOneReadAndNoWait) {
    statuses = {Sts(3, 2)};
    EXPECT_TRUE(WaitForIspState(reporter, Pair(), 2, kErase, IspPollMs(session.operationTimeoutMs)));
    EXPECT_EQ(Trace(), (std::vector<std::string>{"R14"}));
    EXPECT_EQ(clock.ElapsedUs(), 0u);
    EXPECT_TRUE(reporter.Events().empty());
}

// The counter is eight bits wide: the 0 that follows 255 is reported as 256, and the 1 after it as
// 257.
TEST_F(IspWaitTest, CounterWrapsAreUnfoldedOnTheStatusLine) {
    statuses = {Sts(3, 1, true, 254), Sts(3, 1, true, 255), Sts(3, 1, true, 0), Sts(3, 1, true, 1), Sts(3, 2)};
    EXPECT_TRUE(WaitForIspState(reporter, Pair(), 2, kErase, IspPollMs(session.operationTimeoutMs)));
    EXPECT_EQ(reporter.Texts(JobEventKind::Status),
              (std::vector<std::string>{"Erasing block #  254", "Erasing block #  255", "Erasing block #  256",
                                        "Erasing block #  257"}));
    // Four replies fall short of state 2 and cost one 400 ms wait each; the fifth ends the wait
    // without another.
    EXPECT_EQ(clock.ElapsedUs(), 4 * 400'000u);
    // The reporter is told each count, unfolded, with the step's total.
    std::vector<uint32_t> counts;
    for (const JobStepEvent& event : reporter.StepEvents()) {
        EXPECT_EQ(event.kind, JobStepEvent::Kind::Counted);
        EXPECT_EQ(event.step, JobStep::Erase);
        EXPECT_EQ(event.total, 300u);
        counts.push_back(event.done);
    }
    EXPECT_EQ(counts, (std::vector<uint32_t>{254, 255, 256, 257}));
}

// The single scripted status is answered again on each read. 150 reads of the same count, each
// followed by 400 ms, make the 60 s.
TEST_F(IspWaitTest, CounterStuckFor150PollsTimesOutAfterAboutOneMinute) {
    statuses = {Sts(1, 2, true, 0)};
    EXPECT_FALSE(WaitForIspState(reporter, Pair(), 0, kCompletion, IspPollMs(session.operationTimeoutMs)));
    EXPECT_EQ(reporter.Log(), "Waiting for completion Timeout waiting for operation 0\r\n");
    EXPECT_EQ(Trace().size(), 150u);
    EXPECT_EQ(clock.ElapsedUs(), 60'000'000u);
    EXPECT_EQ(reporter.StatusLine(), "Waiting for completion 0");
}

// 149 equal reads are one short of the limit of 150, and a changed count starts the tally afresh.
// 20 x 149 reads at 0.4 s are 1192 s.
TEST_F(IspWaitTest, CounterThatKeepsMovingNeverTimesOut) {
    // A new counter value every 149 polls, for 20 changes (about 20 minutes).
    for (uint32_t change = 1; change <= 20; ++change)
        for (int poll = 0; poll < 149; ++poll) statuses.push_back(Sts(3, 1, true, change));
    statuses.push_back(Sts(3, 2));
    EXPECT_TRUE(WaitForIspState(reporter, Pair(), 2, kErase, IspPollMs(session.operationTimeoutMs)));
    EXPECT_EQ(reporter.Log(), "");
    EXPECT_EQ(reporter.StatusLine(), "Erasing block #  20");
}

// A failed read has its own log text, apart from the timeout's, and leaves no status line because
// there is no count to show.
TEST_F(IspWaitTest, UnreadableStatusFailsAtOnce) {
    instrument.answer = false;
    EXPECT_FALSE(WaitForIspState(reporter, Pair(), 2, kErase, IspPollMs(session.operationTimeoutMs)));
    EXPECT_EQ(reporter.Log(), "Error reading status while waiting for operation 2\r\n");
    EXPECT_TRUE(reporter.Texts(JobEventKind::Status).empty());
}

}  // namespace
