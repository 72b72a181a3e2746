/*
 * Gathers the plans and questions of several updates running at once into one conversation on the
 * terminal, with at most one question standing. Events are stored first and then handed to
 * Advance, which releases the held plans together once no instrument is waited for, and after that
 * asks the oldest queued question. A typed line answers whatever onTerminal_ says is standing, and
 * Advance moves on. After Stop the same path gives default answers without asking.
 */
#include "cli/fleet_questions.h"

#include <algorithm>
#include <cstdio>

#include "base/prompter.h"
#include "cli/cli_output.h"
#include "engine/module_plan.h"
#include "pages/modules_page_logic.h"

namespace {

// Flushed because prompts end without a newline; stderr keeps them apart from the plan tables on
// stdout.
void ShowOnTerminal(const std::string& text) {
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
}

bool IsYesNo(const nlohmann::ordered_json& question) { return question.value("buttons", "") == "yesno"; }

}  // namespace

// waiting needs one entry per label, since one instrument index serves all these vectors. The
// sizes come from the member labels_, as the parameter has been moved from by then.
FleetQuestions::FleetQuestions(std::vector<std::string> labels, const std::vector<bool>& waiting, bool json,
                               AnswerChild answer)
    : labels_(std::move(labels)),
      json_(json),
      answer_(std::move(answer)),
      waitingForPlan_(waiting),
      plans_(labels_.size()),
      answered_(labels_.size()) {}

// Removes one record per call, so an answer given once is recognised once.
bool FleetQuestions::TakeAnswered(size_t instrument, const std::string& id) {
    std::vector<std::string>& ids = answered_[instrument];
    const auto found = std::find(ids.begin(), ids.end(), id);
    if (found == ids.end()) return false;
    ids.erase(found);
    return true;
}

void FleetQuestions::Answer(const Pending& question, const std::string& answer) {
    // Recorded before the answer goes out, so the id is already there if answer_ leads back to
    // TakeAnswered.
    answered_[question.instrument].push_back(question.event.value("id", ""));
    answer_(question.instrument, answer);
}

void FleetQuestions::OnPlan(size_t instrument, const nlohmann::ordered_json& event) {
    plans_[instrument] = event;
    waitingForPlan_[instrument] = false;
    Advance();
}

void FleetQuestions::OnQuestion(size_t instrument, const nlohmann::ordered_json& event) {
    // A question counts as being past the plan; otherwise the other instruments' plans would stay
    // held for this one.
    waitingForPlan_[instrument] = false;
    questions_.push_back({instrument, event});
    Advance();
}

void FleetQuestions::OnPastPlan(size_t instrument) {
    if (!waitingForPlan_[instrument]) return;
    waitingForPlan_[instrument] = false;
    Advance();
}

// Drops what the instrument still had waiting, so no later answer is sent for it. A standing bf
// confirmation stays up, since it may speak for other instruments too.
void FleetQuestions::OnEnded(size_t instrument) {
    waitingForPlan_[instrument] = false;
    plans_[instrument].reset();
    std::erase_if(questions_, [instrument](const Pending& pending) { return pending.instrument == instrument; });
    if (current_ && current_->instrument == instrument) {
        ShowOnTerminal(LabelledLines(labels_[instrument], "(no answer needed any more)"));
        current_.reset();
        onTerminal_ = OnTerminal::Nothing;
    }
    Advance();
}

// A yes/no question gets "no"; one that only needs Enter gets "ok" after a plain Stop, but "stop"
// once the input has ended.
std::string FleetQuestions::SafeAnswer(const nlohmann::ordered_json& question) const {
    if (IsYesNo(question)) return "no";
    return inputEnded_ ? "stop" : "ok";
}

void FleetQuestions::EndOfInput() {
    // Set before Stop, which reads it through SafeAnswer, and set even when already stopped, so
    // that later questions get "stop".
    inputEnded_ = true;
    Stop();
}

void FleetQuestions::Stop() {
    if (stopped_) return;
    stopped_ = true;
    // Only a child's question is answered here; a bf confirmation belongs to plans still held,
    // which Advance answers with kPlanStop.
    if (onTerminal_ == OnTerminal::ChildQuestion && current_) Answer(*current_, SafeAnswer(current_->event));
    if (onTerminal_ != OnTerminal::Nothing) ShowOnTerminal("\n");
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
        plans_.assign(plans_.size(), std::nullopt);
        for (const Pending& pending : questions_) Answer(pending, SafeAnswer(pending.event));
        questions_.clear();
        return;
    }
    if (onTerminal_ != OnTerminal::Nothing) return;
    bool everyPlanIn = true;
    for (bool waiting : waitingForPlan_) everyPlanIn = everyPlanIn && !waiting;
    if (everyPlanIn && PlansHeld()) {
        ReleasePlans();
        if (onTerminal_ != OnTerminal::Nothing) return;
    }
    // Also reached while plans are awaited: with two instruments, the first one's question is
    // asked though the second one's plan is not in yet.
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
        std::fputs(LabelledLines(labels_[i], FormatTable(header, rows)).c_str(), stdout);
    }
    std::fflush(stdout);
}

void FleetQuestions::ReleasePlans() {
    ShowPlans();
    std::string concerned;
    for (size_t i = 0; i < plans_.size(); ++i) {
        if (!plans_[i] || !plans_[i]->value("bf", false)) continue;
        concerned += (concerned.empty() ? "" : ", ") + labels_[i];
    }
    if (concerned.empty()) {
        // The false refuses nothing here: with no plan marked bf, each one gets
        // kPlanGoOnBfConfirmed.
        AnswerPlans(false);
        return;
    }
    ShowOnTerminal("\nAttention: " + TerminalText(kBfConfirmation) + "\n(one answer for " + concerned + ")\n[y/n] ");
    // The plans stay held until OnTerminalLine passes the answer to AnswerPlans.
    onTerminal_ = OnTerminal::BfConfirmation;
}

void FleetQuestions::AnswerPlans(bool bfConfirmed) {
    for (size_t i = 0; i < plans_.size(); ++i) {
        if (!plans_[i]) continue;
        const bool bf = plans_[i]->value("bf", false);
        // The child answers its own BF question with this.
        if (bf) answered_[i].push_back(PromptIdName(PromptId::BfConfirmation));
        // Only a plan marked bf can be declined; after "n" the others still go on.
        answer_(i, bf && !bfConfirmed ? kPlanGoOnBfDeclined : kPlanGoOnBfConfirmed);
    }
    plans_.assign(plans_.size(), std::nullopt);
}

void FleetQuestions::AskNext() {
    if (questions_.empty()) return;
    current_ = questions_.front();
    questions_.pop_front();
    const nlohmann::ordered_json& question = current_->event;
    const std::string caption = question.value("caption", "");
    const std::string& label = labels_[current_->instrument];
    std::string text =
        "\n" + LabelledLines(label, caption + (caption.empty() ? "" : ": ") + question.value("text", ""));
    text += "[" + label + "] " + (IsYesNo(question) ? "[y/n] " : "Press Enter when done. ");
    ShowOnTerminal(text);
    onTerminal_ = OnTerminal::ChildQuestion;
}

void FleetQuestions::OnTerminalLine(const std::string& line) {
    // Only the first character counts: "Yep" is a yes, while an empty line is neither, so a yes/no
    // prompt is repeated and stays standing.
    const char first = line.empty() ? '\0' : line[0];
    const bool yes = first == 'y' || first == 'Y';
    const bool no = first == 'n' || first == 'N';
    switch (onTerminal_) {
        case OnTerminal::Nothing: return;
        case OnTerminal::BfConfirmation:
            if (!yes && !no) {
                ShowOnTerminal("[y/n] ");
                return;
            }
            onTerminal_ = OnTerminal::Nothing;
            AnswerPlans(yes);
            break;
        case OnTerminal::ChildQuestion:
            if (IsYesNo(current_->event)) {
                if (!yes && !no) {
                    ShowOnTerminal("[" + labels_[current_->instrument] + "] [y/n] ");
                    return;
                }
                Answer(*current_, yes ? "yes" : "no");
            } else {
                Answer(*current_, "ok");
            }
            current_.reset();
            onTerminal_ = OnTerminal::Nothing;
            break;
    }
    Advance();
}
