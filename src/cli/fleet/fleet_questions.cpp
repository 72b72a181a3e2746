/*
 * Gathers what several child processes ask and puts it to one operator, one thing at a time.
 * Events from the children update the held plans, the question queue and the flags of who is still
 * expected to show a plan, and then Advance picks what comes next: the plans once nobody holds
 * them back, otherwise the oldest question. Typed lines come in through OnTerminalLine and go back
 * to the child through the answer callback. There is no timer in here: the owner has to wait as
 * long as MillisecondsToRepeat says and then call OnTime. Once stopped, Advance answers everything
 * itself and shows nothing.
 */
#include "cli/fleet/fleet_questions.h"

#include <algorithm>
#include <cstdio>

#include "base/clock.h"
#include "base/prompter.h"
#include "cli/terminal/cli_output.h"
#include "engine/module_plan.h"
#include "pages/modules_page_logic.h"

namespace {

// Long enough to answer in, short enough that a question pushed out of
// sight by the other instruments' lines comes back before anyone wonders
// why the bench stands still.
constexpr uint64_t kRepeatUs = 30'000'000;
// A key that bounces, or is pressed twice for one question, comes within
// this of the first: the next question is not there to take it.
constexpr uint64_t kSettleUs = 700'000;

// On stderr a question still reaches the operator when stdout is redirected to a file.
void ShowOnStderr(const std::string& text) {
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
}

// A question without "buttons" counts as one that is confirmed with Enter alone.
bool IsYesNo(const nlohmann::ordered_json& question) { return question.value("buttons", "") == "yesno"; }

}  // namespace

// The vectors are sized from names_, the member, as the parameter has been moved from by then;
// this relies on names_ being declared before them. waiting needs one entry per name, since the
// same index is used for all of them.
FleetQuestions::FleetQuestions(std::vector<Name> names, const std::vector<bool>& waiting, bool json,
                               AnswerChild answer, Clock& clock, ShowText show)
    : names_(std::move(names)),
      json_(json),
      answer_(std::move(answer)),
      clock_(clock),
      show_(std::move(show)),
      waitingForPlan_(waiting),
      plans_(names_.size()),
      answered_(names_.size()) {}

FleetQuestions::FleetQuestions(std::vector<Name> names, const std::vector<bool>& waiting, bool json,
                               AnswerChild answer, Clock& clock)
    : FleetQuestions(std::move(names), waiting, json, std::move(answer), clock, ShowOnStderr) {}

bool FleetQuestions::TakeAnswered(size_t instrument, const std::string& id) {
    std::vector<std::string>& ids = answered_[instrument];
    const auto found = std::find(ids.begin(), ids.end(), id);
    if (found == ids.end()) return false;
    // Only one entry goes per call, so an id answered twice is found twice and then no more.
    ids.erase(found);
    return true;
}

void FleetQuestions::Answer(const Pending& question, const std::string& answer) {
    answered_[question.instrument].push_back(question.event.value("id", ""));
    answer_(question.instrument, answer);
}

void FleetQuestions::OnPlan(size_t instrument, const nlohmann::ordered_json& event) {
    plans_[instrument] = event;
    waitingForPlan_[instrument] = false;
    Advance();
}

void FleetQuestions::OnQuestion(size_t instrument, const nlohmann::ordered_json& event) {
    // A child that asks something is past its plan, so it must not hold back the plans of the
    // others any longer.
    waitingForPlan_[instrument] = false;
    questions_.push_back({instrument, event});
    Advance();
}

void FleetQuestions::OnPastPlan(size_t instrument) {
    // Makes repeated calls for the same instrument harmless: only the first one can release the
    // plans.
    if (!waitingForPlan_[instrument]) return;
    waitingForPlan_[instrument] = false;
    Advance();
}

// Drops all that would lead to an answer for a child that is gone, and clears its flag so that the
// remaining plans are not held back for ever. A BF confirmation on the terminal stays up;
// AnswerPlans then skips this instrument.
void FleetQuestions::OnEnded(size_t instrument) {
    waitingForPlan_[instrument] = false;
    plans_[instrument].reset();
    std::erase_if(questions_, [instrument](const Pending& pending) { return pending.instrument == instrument; });
    if (current_ && current_->instrument == instrument) {
        show_(LabelledLines(names_[instrument].label, "(no answer needed any more)"));
        current_.reset();
        onTerminal_ = OnTerminal::Nothing;
    }
    Advance();
}

std::string FleetQuestions::SafeAnswer(const nlohmann::ordered_json& question) const {
    if (IsYesNo(question)) return "no";
    return inputEnded_ ? "stop" : "ok";
}

void FleetQuestions::EndOfInput() {
    // Set before Stop, because SafeAnswer reads it there. After an earlier Stop it still counts
    // for questions that come later.
    inputEnded_ = true;
    Stop();
}

void FleetQuestions::Stop() {
    if (stopped_) return;
    stopped_ = true;
    // The question on the terminal has already left the queue, so Advance would not answer it.
    // Plans under a BF confirmation are still in plans_ and get their answer from Advance.
    if (onTerminal_ == OnTerminal::ChildQuestion && current_) Answer(*current_, SafeAnswer(current_->event));
    if (onTerminal_ != OnTerminal::Nothing) show_("\n");
    current_.reset();
    onTerminal_ = OnTerminal::Nothing;
    Advance();
}

bool FleetQuestions::PlansHeld() const {
    for (const auto& plan : plans_)
        if (plan) return true;
    return false;
}

void FleetQuestions::Advance() {
    if (stopped_) {
        // Nobody is asked any more: what waits, or comes later, gets the
        // answer that starts nothing.
        for (size_t i = 0; i < plans_.size(); ++i)
            if (plans_[i]) answer_(i, kPlanStop);
        // Emptied so that the next event, which runs through here again, does not answer the same
        // plans twice.
        plans_.assign(plans_.size(), std::nullopt);
        for (const Pending& pending : questions_) Answer(pending, SafeAnswer(pending.event));
        questions_.clear();
        return;
    }
    // One question at a time: what arrives meanwhile stays stored until the answer calls Advance
    // again.
    if (onTerminal_ != OnTerminal::Nothing) return;
    bool everyPlanIn = true;
    for (bool waiting : waitingForPlan_) everyPlanIn = everyPlanIn && !waiting;
    if (everyPlanIn && PlansHeld()) {
        ReleasePlans();
        // ReleasePlans either put the BF confirmation up or answered every plan at once; only in
        // the second case is the terminal free for a queued question.
        if (onTerminal_ != OnTerminal::Nothing) return;
    }
    AskNext();
}

void FleetQuestions::ShowPlans() const {
    // JSON lines carry each child's own "module" lines already.
    if (json_) return;
    for (size_t i = 0; i < plans_.size(); ++i) {
        if (!plans_[i]) continue;
        std::vector<std::vector<std::string>> rows;
        for (const auto& module : plans_[i]->value("modules", nlohmann::ordered_json::array()))
            rows.push_back({module.value("checked", false) ? "[x]" : "[ ]", module.value("module", ""),
                            module.value("new", ""), module.value("existing", ""), module.value("comment", "")});
        std::vector<std::string> header{""};
        header.insert(header.end(), std::begin(kModulePlanColumns), std::end(kModulePlanColumns));
        std::fputs(LabelledLines(names_[i].label, FormatTable(header, rows)).c_str(), stdout);
    }
    // The tables go to stdout and the question may go elsewhere, so they are flushed first to
    // appear above it.
    std::fflush(stdout);
}

void FleetQuestions::ReleasePlans() {
    ShowPlans();
    std::string concerned;
    for (size_t i = 0; i < plans_.size(); ++i) {
        if (!plans_[i] || !plans_[i]->value("bf", false)) continue;
        concerned += (concerned.empty() ? "" : ", ") + names_[i].label;
    }
    if (concerned.empty()) {
        // No held plan has "bf" here, so false declines nothing and each child gets
        // kPlanGoOnBfConfirmed.
        AnswerPlans(false);
        return;
    }
    show_("\nAttention: " + TerminalText(kBfConfirmation) + "\n(one answer for " + concerned + ")\n[y/n] ");
    onTerminal_ = OnTerminal::BfConfirmation;
}

void FleetQuestions::AnswerPlans(bool bfConfirmed) {
    for (size_t i = 0; i < plans_.size(); ++i) {
        if (!plans_[i]) continue;
        const bool bf = plans_[i]->value("bf", false);
        // The child answers its own BF question with this.
        if (bf) answered_[i].push_back(PromptIdName(PromptId::BfConfirmation));
        // Declining touches only the plans with "bf": with A having it and B not, an "n" sends
        // "no" to A and "yes" to B.
        answer_(i, bf && !bfConfirmed ? kPlanGoOnBfDeclined : kPlanGoOnBfConfirmed);
    }
    plans_.assign(plans_.size(), std::nullopt);
}

std::string FleetQuestions::AnswerPrefix(size_t instrument) const {
    const Name& name = names_[instrument];
    return "[" + name.label + (name.port.empty() ? "" : ", port " + name.port) + "] ";
}

std::string FleetQuestions::QuestionText() const {
    const nlohmann::ordered_json& question = current_->event;
    const std::string caption = question.value("caption", "");
    const std::string body = question.value("text", "");
    std::string text =
        LabelledLines(names_[current_->instrument].label, caption + (caption.empty() ? "" : ": ") + body);
    // A line of its own: what the other instruments print next starts below it.
    return text + AnswerPrefix(current_->instrument) +
           (IsYesNo(question) ? "Type y or n and press Enter." : "Press Enter when done.") + "\n";
}

// answeredOnce_ keeps a clock that starts near zero from delaying the very first question.
bool FleetQuestions::Settling() const { return answeredOnce_ && clock_.NowUs() - answeredAtUs_ < kSettleUs; }

void FleetQuestions::AskNext() {
    if (questions_.empty() || Settling()) return;
    current_ = questions_.front();
    questions_.pop_front();
    // Before the text is shown, not after, or a quick answer to this question would be thrown away
    // too.
    if (discardTyped_) discardTyped_();
    show_("\n" + QuestionText());
    shownAtUs_ = clock_.NowUs();
    onTerminal_ = OnTerminal::ChildQuestion;
}

int FleetQuestions::MillisecondsToRepeat() const {
    if (onTerminal_ == OnTerminal::Nothing && !questions_.empty() && !stopped_) {
        const uint64_t since = clock_.NowUs() - answeredAtUs_;
        // Rounded up: with 500 us left this gives 1 ms. Rounding down would give 0, "due now",
        // while Settling still holds the question back, and the caller would spin.
        return since >= kSettleUs ? 0 : static_cast<int>((kSettleUs - since + 999) / 1000);
    }
    // The BF confirmation is not repeated, so it gives -1 as well.
    if (onTerminal_ != OnTerminal::ChildQuestion || !current_) return -1;
    const uint64_t shownFor = clock_.NowUs() - shownAtUs_;
    if (shownFor >= kRepeatUs) return 0;
    return static_cast<int>((kRepeatUs - shownFor + 999) / 1000);
}

void FleetQuestions::OnTime() {
    if (MillisecondsToRepeat() != 0) return;
    if (onTerminal_ == OnTerminal::Nothing) return Advance();
    show_("\n" + AnswerPrefix(current_->instrument) + "still waiting for your answer:\n" + QuestionText());
    shownAtUs_ = clock_.NowUs();
}

void FleetQuestions::OnTerminalLine(const std::string& line) {
    // Only the first character counts. A bare Enter is neither yes nor no, so it brings the hint
    // again for a y/n question but confirms any other.
    const char first = line.empty() ? '\0' : line[0];
    const bool yes = first == 'y' || first == 'Y';
    const bool no = first == 'n' || first == 'N';
    switch (onTerminal_) {
        case OnTerminal::Nothing: return;
        case OnTerminal::BfConfirmation:
            if (!yes && !no) {
                show_("[y/n] ");
                return;
            }
            onTerminal_ = OnTerminal::Nothing;
            AnswerPlans(yes);
            break;
        case OnTerminal::ChildQuestion:
            if (IsYesNo(current_->event)) {
                if (!yes && !no) {
                    show_(AnswerPrefix(current_->instrument) + "Type y or n and press Enter.\n");
                    return;
                }
                Answer(*current_, yes ? "yes" : "no");
            } else {
                Answer(*current_, "ok");
            }
            // Taken before Advance runs below, so that the next queued question already finds the
            // settling time started.
            answeredAtUs_ = clock_.NowUs();
            answeredOnce_ = true;
            current_.reset();
            onTerminal_ = OnTerminal::Nothing;
            break;
    }
    Advance();
}
