// The parent's side of update --all's questions: which of a child's
// recorded answers were given here is decided by the question's id, so a
// child whose text differs (another language, a reworded message) is still
// recognised, and an unasked question never passes for an answered one.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "base/prompter.h"
#include "cli/fleet/fleet_questions.h"

namespace {

// One line sent back to a child: the instrument's index in the list given to FleetQuestions, and
// the answer. The defaulted comparison lets whole vectors be compared, so order and number of
// answers are checked too.
struct Answer {
    size_t instrument;
    std::string line;
    bool operator==(const Answer&) const = default;
};

// Builds the record in which a child puts its question. The buttons value, "ok" or "yesno",
// decides which typed lines count as an answer.
nlohmann::ordered_json Question(PromptId id, const std::string& text, const char* buttons) {
    return {
        {"type", "question"}, {"id", PromptIdName(id)}, {"caption", "Attention"}, {"text", text}, {"buttons", buttons}};
}

class FleetQuestionsTest : public ::testing::Test {
protected:
    // The clock, shown and answers have to stand before questions. Members are built in order of
    // declaration and destroyed in reverse, and questions works with this clock and with callbacks
    // that write to the other two.
    VirtualClock clock;
    std::string shown;
    std::vector<Answer> answers;
    FleetQuestions questions{{{"KPX-630 [A]", "1-4.2"}, {"KPX-630 [B]", ""}},
                             {false, false},
                             true,
                             [this](size_t instrument, const std::string& line) { answers.push_back({instrument, line}); },
                             clock,
                             [this](const std::string& text) { shown += text; }};
};

TEST_F(FleetQuestionsTest, AnAnswerGivenHereIsRecognisedByTheQuestionsIdNotItsText) {
    questions.OnQuestion(1, Question(PromptId::PowerCycle, "Power OFF the device", "ok"));
    ASSERT_TRUE(questions.Asking());
    // A bare Enter answers an "ok" question and reaches the child as "ok".
    questions.OnTerminalLine("");
    EXPECT_EQ(answers, (std::vector<Answer>{{1, "ok"}}));

    // Instrument and id both have to match, and a failed try uses nothing up, so the third call
    // still succeeds. A match is spent by being taken.
    EXPECT_FALSE(questions.TakeAnswered(0, PromptIdName(PromptId::PowerCycle))) << "another instrument";
    EXPECT_FALSE(questions.TakeAnswered(1, PromptIdName(PromptId::DeviceNotReady)));
    EXPECT_TRUE(questions.TakeAnswered(1, PromptIdName(PromptId::PowerCycle)));
    EXPECT_FALSE(questions.TakeAnswered(1, PromptIdName(PromptId::PowerCycle))) << "taken once";
}

TEST_F(FleetQuestionsTest, QuestionsAreAskedOneAtATimeAndAYesNoQuestionWaitsForYesOrNo) {
    questions.OnQuestion(0, Question(PromptId::DeviceNotReady, "not ready", "yesno"));
    questions.OnQuestion(1, Question(PromptId::PowerCycle, "power", "ok"));
    // Neither yes nor no: nothing is sent, and the first question goes on waiting with the second
    // queued behind it.
    questions.OnTerminalLine("maybe");
    EXPECT_TRUE(answers.empty());
    questions.OnTerminalLine("y");
    // After an answer the next question is held back for a moment, and it is OnTime that shows it.
    // Without both steps the Enter below would answer nothing.
    clock.AdvanceMs(1000);
    questions.OnTime();
    questions.OnTerminalLine("");
    EXPECT_EQ(answers, (std::vector<Answer>{{0, "yes"}, {1, "ok"}}));
    EXPECT_FALSE(questions.Asking());
}

TEST_F(FleetQuestionsTest, EndOfInputStopsWhatAPowerCycleInstructionWouldHaveStarted) {
    questions.OnQuestion(0, Question(PromptId::PowerCycle, "power", "ok"));
    questions.OnQuestion(1, Question(PromptId::DeviceNotReady, "not ready", "yesno"));
    // Ends the shown question and the queued one alike. The power cycle gets "stop", not the "ok"
    // of an Enter, as nobody has confirmed it, and the yes/no question gets "no". Both count as
    // answered here, so TakeAnswered finds them.
    questions.EndOfInput();
    EXPECT_EQ(answers, (std::vector<Answer>{{0, "stop"}, {1, "no"}}));
    EXPECT_TRUE(questions.TakeAnswered(0, PromptIdName(PromptId::PowerCycle)));
    EXPECT_TRUE(questions.TakeAnswered(1, PromptIdName(PromptId::DeviceNotReady)));
}

TEST_F(FleetQuestionsTest, AQuestionEndsItsLineNamesThePortAndComesBackWhileItWaits) {
    questions.OnQuestion(0, Question(PromptId::PowerCycle, "Power OFF the device", "ok"));
    // The leading line break puts the question on a line of its own even when other output stopped
    // in the middle of one.
    EXPECT_EQ(shown,
              "\n[KPX-630 [A]] Attention: Power OFF the device\n"
              "[KPX-630 [A], port 1-4.2] Press Enter when done.\n");

    shown.clear();
    // A question is repeated 30000 ms after it was shown: at 29000 there are 1000 left and OnTime
    // prints nothing, at 30000 there are 0 and OnTime prints it again.
    clock.AdvanceMs(29'000);
    EXPECT_EQ(questions.MillisecondsToRepeat(), 1'000);
    questions.OnTime();
    EXPECT_EQ(shown, "") << "not yet due";
    clock.AdvanceMs(1'000);
    EXPECT_EQ(questions.MillisecondsToRepeat(), 0);
    questions.OnTime();
    EXPECT_NE(shown.find("still waiting"), std::string::npos) << shown;
    EXPECT_NE(shown.find("Power OFF the device\n[KPX-630 [A], port 1-4.2] Press Enter when done.\n"),
              std::string::npos)
        << shown;
    EXPECT_EQ(questions.MillisecondsToRepeat(), 30'000) << "due again a whole period later";

    questions.OnTerminalLine("");
    // A caller that waits by this value has to tell -1, nothing to wait for, from 0, due now.
    EXPECT_EQ(questions.MillisecondsToRepeat(), -1) << "answered: nothing waits";
}

TEST_F(FleetQuestionsTest, AnInstrumentWithoutAPortIsNamedByItsLabelAndAWrongAnswerIsAskedAgainOnItsOwnLine) {
    questions.OnQuestion(1, Question(PromptId::DeviceNotReady, "not ready", "yesno"));
    EXPECT_NE(shown.find("[KPX-630 [B]] Type y or n and press Enter.\n"), std::string::npos) << shown;
    shown.clear();
    questions.OnTerminalLine("maybe");
    // Only the prompt line comes back after a wrong answer, not the question's text; shown was
    // cleared, so this is all that was printed.
    EXPECT_EQ(shown, "[KPX-630 [B]] Type y or n and press Enter.\n");
    EXPECT_TRUE(answers.empty());
}

}  // namespace

// A key pressed twice, or bouncing, answers the question it was pressed for:
// the next question comes a moment later, and what was typed before it
// appeared is thrown away as it is shown.
TEST_F(FleetQuestionsTest, ASecondEnterRightAfterAnAnswerAnswersNothing) {
    int discarded = 0;
    // The hook runs once for each question shown, not for each received: B is queued below, but
    // the count reaches 2 only when B appears.
    questions.OnBeforeQuestion([&discarded] { ++discarded; });
    questions.OnQuestion(0, Question(PromptId::PowerCycle, "power A", "ok"));
    EXPECT_EQ(discarded, 1);
    questions.OnQuestion(1, Question(PromptId::PowerCycle, "power B", "ok"));
    questions.OnTerminalLine("");
    questions.OnTerminalLine("");
    EXPECT_EQ(answers, (std::vector<Answer>{{0, "ok"}}));
    EXPECT_FALSE(questions.Asking());
    EXPECT_EQ(shown.find("power B"), std::string::npos);
    // B is not shown yet but is waiting, so the value is the rest of the pause and not -1.
    EXPECT_GT(questions.MillisecondsToRepeat(), 0);

    // The value has to be positive before this cast: -1 would become 4294967295 ms.
    clock.AdvanceMs(static_cast<uint32_t>(questions.MillisecondsToRepeat()));
    questions.OnTime();
    EXPECT_EQ(discarded, 2) << "thrown away just before B is shown";
    EXPECT_NE(shown.find("power B"), std::string::npos);
    questions.OnTerminalLine("");
    EXPECT_EQ(answers, (std::vector<Answer>{{0, "ok"}, {1, "ok"}}));
}
