#pragma once
// The questions of update --all's children, asked once on the parent's
// terminal. Each child shows the parent its plan and waits ("plan" line);
// once every child has shown its plan or gone past that point, the plans are
// shown together and the BF confirmation is asked once for all of them.
// After that each child's questions (the power-cycle instructions, "The
// device is not ready. Retry?") are asked one at a time, each with the
// instrument's label and the port it sits in, the one thing of it the
// operator can see on the bench. A question ends its last line, so the other
// instruments' lines never run on from it, and it is shown again every 30 s
// while it waits, as those lines push it out of sight. The terminal is
// never read while nothing is asked, so the children's output keeps flowing.
// An answer counts only when typed after its own question appeared: what was
// typed before is thrown away as the question is shown, and a question that
// waited behind another is shown a moment after that one's answer, so that
// a bounced or doubled key never answers a question about another port.
//
// Answers to a child are single lines on its stdin: "yes", "no" or "ok";
// to a plan "yes" (go on, BF confirmed), "no" (go on, BF not confirmed) or
// "stop" (do not start the job).

#include <nlohmann/json.hpp>

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class Clock;

inline constexpr char kPlanGoOnBfConfirmed[] = "yes";
inline constexpr char kPlanGoOnBfDeclined[] = "no";
inline constexpr char kPlanStop[] = "stop";

class FleetQuestions {
public:
    // answer(instrument, line) hands an answer to that child, without "\n".
    using AnswerChild = std::function<void(size_t instrument, const std::string& answer)>;
    // Writes a question's text to the operator's terminal.
    using ShowText = std::function<void(const std::string& text)>;

    struct Name {
        std::string label;
        std::string port;  // empty where the platform tells none
    };

    // names: one per instrument, by index; waiting: the instruments whose
    // child runs (only they hold back the plans); clock: when a question
    // waiting is shown again.
    FleetQuestions(std::vector<Name> names, const std::vector<bool>& waiting, bool json, AnswerChild answer,
                   Clock& clock, ShowText show);
    // The same, shown on stderr; clock: the operator's (real even when the
    // instruments run in virtual time).
    FleetQuestions(std::vector<Name> names, const std::vector<bool>& waiting, bool json, AnswerChild answer,
                   Clock& clock);

    // Called just before a child's question is shown: throws away what the
    // operator typed before it.
    void OnBeforeQuestion(std::function<void()> discardTyped) { discardTyped_ = std::move(discardTyped); }

    void OnPlan(size_t instrument, const nlohmann::ordered_json& event);
    void OnQuestion(size_t instrument, const nlohmann::ordered_json& event);
    // The child went past the point where it shows a plan: it logs, or asks
    // something else, or its modules page passed itself over.
    void OnPastPlan(size_t instrument);
    // The child closed its output: nothing more to ask it.
    void OnEnded(size_t instrument);
    // A line the operator typed on the terminal, without "\n".
    void OnTerminalLine(const std::string& line);
    // The operator asked to stop (a signal): nothing more is asked, and
    // every question gets the answer that starts nothing.
    void Stop();
    // The terminal's input ended (Ctrl-D): as Stop, and a power-cycle
    // instruction nobody confirmed was not carried out, so its child stops.
    void EndOfInput();

    // Whether a question waits for a line from the terminal.
    bool Asking() const { return onTerminal_ != OnTerminal::Nothing; }
    // Milliseconds until the waiting question is due to be shown again, or
    // the next question is due to be shown; negative when nothing waits.
    int MillisecondsToRepeat() const;
    // Shows the waiting question again, or the next one, when it is due.
    void OnTime();
    // Whether a question of the child with this id ("id" of its "prompt"
    // line, which then only records the answer) was answered here; forgets
    // the oldest such answer.
    bool TakeAnswered(size_t instrument, const std::string& id);

private:
    enum class OnTerminal { Nothing, BfConfirmation, ChildQuestion };
    struct Pending {
        size_t instrument;
        nlohmann::ordered_json event;
    };

    void Advance();
    bool PlansHeld() const;
    void ReleasePlans();
    void ShowPlans() const;
    void AskNext();
    // A question was answered a moment ago: the next one waits.
    bool Settling() const;
    void AnswerPlans(bool bfConfirmed);
    void Answer(const Pending& question, const std::string& answer);
    std::string SafeAnswer(const nlohmann::ordered_json& question) const;
    // The current question as the terminal shows it.
    std::string QuestionText() const;
    // "[KPX-630 [A1], port 1-4.2] ": where the answer goes.
    std::string AnswerPrefix(size_t instrument) const;

    const std::vector<Name> names_;
    const bool json_;
    AnswerChild answer_;
    Clock& clock_;
    ShowText show_;
    std::function<void()> discardTyped_;
    uint64_t shownAtUs_ = 0;     // when the waiting question was last shown
    uint64_t answeredAtUs_ = 0;  // when the last question was answered
    bool answeredOnce_ = false;
    std::vector<bool> waitingForPlan_;
    std::vector<std::optional<nlohmann::ordered_json>> plans_;
    std::deque<Pending> questions_;
    std::optional<Pending> current_;
    std::vector<std::vector<std::string>> answered_;  // question ids, per instrument
    OnTerminal onTerminal_ = OnTerminal::Nothing;
    bool stopped_ = false;
    bool inputEnded_ = false;
};
