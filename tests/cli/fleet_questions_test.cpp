// The parent's side of update --all's questions: which of a child's
// recorded answers were given here is decided by the question's id, so a
// child whose text differs (another language, a reworded message) is still
// recognised, and an unasked question never passes for an answered one.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "base/prompter.h"
#include "cli/fleet_questions.h"

namespace {

struct Answer {
    size_t instrument;
    std::string line;
    bool operator==(const Answer&) const = default;
};

nlohmann::ordered_json Question(PromptId id, const std::string& text, const char* buttons) {
    return {
        {"type", "question"}, {"id", PromptIdName(id)}, {"caption", "Attention"}, {"text", text}, {"buttons", buttons}};
}

class FleetQuestionsTest : public ::testing::Test {
protected:
    FleetQuestions questions{
        {"KPX-630 A", "KPX-630 B"}, {false, false}, true, [this](size_t instrument, const std::string& line) {
            answers.push_back({instrument, line});
        }};
    std::vector<Answer> answers;
};

TEST_F(FleetQuestionsTest, AnAnswerGivenHereIsRecognisedByTheQuestionsIdNotItsText) {
    questions.OnQuestion(1, Question(PromptId::PowerCycle, "Power OFF the device", "ok"));
    ASSERT_TRUE(questions.Asking());
    questions.OnTerminalLine("");
    EXPECT_EQ(answers, (std::vector<Answer>{{1, "ok"}}));

    EXPECT_FALSE(questions.TakeAnswered(0, PromptIdName(PromptId::PowerCycle))) << "another instrument";
    EXPECT_FALSE(questions.TakeAnswered(1, PromptIdName(PromptId::DeviceNotReady)));
    EXPECT_TRUE(questions.TakeAnswered(1, PromptIdName(PromptId::PowerCycle)));
    EXPECT_FALSE(questions.TakeAnswered(1, PromptIdName(PromptId::PowerCycle))) << "taken once";
}

TEST_F(FleetQuestionsTest, QuestionsAreAskedOneAtATimeAndAYesNoQuestionWaitsForYesOrNo) {
    questions.OnQuestion(0, Question(PromptId::DeviceNotReady, "not ready", "yesno"));
    questions.OnQuestion(1, Question(PromptId::PowerCycle, "power", "ok"));
    questions.OnTerminalLine("maybe");
    EXPECT_TRUE(answers.empty());
    questions.OnTerminalLine("y");
    questions.OnTerminalLine("");
    EXPECT_EQ(answers, (std::vector<Answer>{{0, "yes"}, {1, "ok"}}));
    EXPECT_FALSE(questions.Asking());
}

TEST_F(FleetQuestionsTest, EndOfInputStopsWhatAPowerCycleInstructionWouldHaveStarted) {
    questions.OnQuestion(0, Question(PromptId::PowerCycle, "power", "ok"));
    questions.OnQuestion(1, Question(PromptId::DeviceNotReady, "not ready", "yesno"));
    questions.EndOfInput();
    EXPECT_EQ(answers, (std::vector<Answer>{{0, "stop"}, {1, "no"}}));
    EXPECT_TRUE(questions.TakeAnswered(0, PromptIdName(PromptId::PowerCycle)));
    EXPECT_TRUE(questions.TakeAnswered(1, PromptIdName(PromptId::DeviceNotReady)));
}

}  // namespace
