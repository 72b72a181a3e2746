#include "cli/terminal/cli_prompter.h"

#include <cstdio>
#include <string>

#include "base/clock.h"
#include "base/console.h"
#include "cli/terminal/cli_output.h"
#include "firmware/check_list.h"
#include "pages/modules_page_logic.h"
#include "pages/wizard_prompt_text.h"

namespace {

const char* AnswerName(PromptAnswer answer) {
    switch (answer) {
        case PromptAnswer::Ok: return "ok";
        case PromptAnswer::Cancel: return "cancel";
        case PromptAnswer::Yes: return "yes";
        case PromptAnswer::No: return "no";
    }
    return "cancel";
}

const char* IconName(PromptIcon icon) {
    switch (icon) {
        case PromptIcon::None: return "none";
        case PromptIcon::Error: return "error";
        case PromptIcon::Warning: return "warning";
        case PromptIcon::Information: return "information";
        case PromptIcon::Question: return "question";
    }
    return "none";
}

// Answered here, the line that waits for Enter says what to press; a box
// answered elsewhere (--yes, the parent) is shown as the wizards word it.
void ShowOnTerminal(const Prompt& prompt, bool answeredHere) {
    const std::string text = TerminalText(answeredHere ? prompt.text : WizardPromptText(prompt));
    std::fprintf(stderr, "\n%s%s%s\n", prompt.caption.c_str(), prompt.caption.empty() ? "" : ": ", text.c_str());
}

// A line from the terminal; false at end of input.
bool ReadAnswerLine(std::string& line) {
    char buffer[256];
    if (!std::fgets(buffer, sizeof buffer, stdin)) return false;
    line = buffer;
    return true;
}

PromptAnswer AskTerminalYesNo() {
    while (true) {
        std::fputs("[y/n] ", stderr);
        std::fflush(stderr);
        std::string line;
        if (!ReadAnswerLine(line)) return PromptAnswer::No;
        if (line[0] == 'y' || line[0] == 'Y') return PromptAnswer::Yes;
        if (line[0] == 'n' || line[0] == 'N') return PromptAnswer::No;
    }
}

}  // namespace

bool CanAskOnTerminal() { return IsTerminal(0) && IsTerminal(2); }

bool IsJobQuestion(const Prompt& prompt) {
    return prompt.id == PromptId::PowerCycle || prompt.id == PromptId::DeviceNotReady;
}

bool IsOperatorInstruction(const Prompt& prompt) {
    return prompt.buttons == PromptButtons::Ok && prompt.instruction == PromptInstruction::ConfirmWhenDone;
}

PromptAnswer CliPrompter::Ask(const Prompt& prompt) {
    // The job's own questions come after minutes of writing: a key pressed
    // meanwhile must not answer them, above all not the power-cycle
    // instruction. Before the question is shown, so that an answer typed
    // once it is there is kept.
    if (policy_.interactive && !policy_.yes && !policy_.askParent && IsJobQuestion(prompt)) DiscardPendingInput();
    if (policy_.interactive || !policy_.json)
        ShowOnTerminal(prompt, policy_.interactive && !policy_.yes && !policy_.askParent && !onInstruction_);
    // A box that reports an error is an error line too, for a script that
    // reads only stdout.
    if (policy_.json && prompt.icon == PromptIcon::Error && prompt.buttons == PromptButtons::Ok)
        EmitJsonLine({{"type", "error"}, {"text", prompt.text}});
    const PromptAnswer answer = Decide(prompt);
    // The JSON line reports the box as the wizards show it.
    if (policy_.json) {
        EmitJsonLine({{"type", "prompt"},
                      {"id", PromptIdName(prompt.id)},
                      {"caption", prompt.caption},
                      {"text", WizardPromptText(prompt)},
                      {"icon", IconName(prompt.icon)},
                      {"buttons", prompt.buttons == PromptButtons::YesNo ? "yesno" : "ok"},
                      {"answer", AnswerName(answer)}});
    }
    return answer;
}

PromptAnswer CliPrompter::Decide(const Prompt& prompt) {
    const bool question = prompt.buttons != PromptButtons::Ok;
    const bool instruction = IsOperatorInstruction(prompt);
    if (!question && !instruction) return PromptAnswer::Ok;  // a message: shown, nothing to answer
    if (instruction && onInstruction_)
        if (const std::optional<PromptAnswer> answer = onInstruction_()) return *answer;

    if (policy_.askParent) return AskParent(prompt);
    if (policy_.yes) {
        const auto note = [this](const char* text) {
            if (!policy_.json) std::fprintf(stderr, "(--yes: %s)\n", text);
        };
        if (prompt.id != PromptId::DeviceNotReady) {
            note(question ? "Yes" : "OK");
            return question ? PromptAnswer::Yes : PromptAnswer::Ok;
        }
        {
            std::lock_guard lock(mutex_);
            if (autoRetries_ >= kAutoRetries) {
                note("No, the retries are used up");
                return PromptAnswer::No;
            }
            ++autoRetries_;
        }
        ProcessClock().SleepMs(kAutoRetryPauseMs);
        note("Yes, retrying");
        return PromptAnswer::Yes;
    }
    if (policy_.interactive) {
        if (question) return AskTerminalYesNo();
        std::fputs("Press Enter when done. ", stderr);
        std::fflush(stderr);
        std::string ignored;
        // End of input (Ctrl-D) confirms nothing: the power cycle was not done.
        return ReadAnswerLine(ignored) ? PromptAnswer::Ok : PromptAnswer::Cancel;
    }

    std::lock_guard lock(mutex_);
    if (unanswered_.empty()) unanswered_ = prompt.text;
    if (!policy_.json)
        std::fprintf(stderr, "(no terminal to answer on and no --yes: answered %s)\n", question ? "No" : "OK");
    return question ? PromptAnswer::No : PromptAnswer::Ok;
}

std::string CliPrompter::Unanswered() const {
    std::lock_guard lock(mutex_);
    return unanswered_;
}

bool CliPrompter::AgreePlan(const CheckList& modules) {
    if (!policy_.askParent) return true;
    nlohmann::ordered_json rows = nlohmann::ordered_json::array();
    for (int row = 0; row < modules.RowCount(); ++row) {
        rows.push_back({{"module", modules.RowText(row, 0)},
                        {"new", modules.RowText(row, 1)},
                        {"existing", modules.RowText(row, 2)},
                        {"comment", modules.RowText(row, 3)},
                        {"checked", modules.IsChecked(row)}});
    }
    EmitJsonLine({{"type", "plan"}, {"modules", rows}, {"bf", BfModuleChecked(modules)}});
    std::string line;
    // A parent that has gone can confirm nothing: no job.
    if (!ReadAnswerLine(line)) return false;
    std::lock_guard lock(mutex_);
    if (line.starts_with("yes")) {
        bfAnswer_ = PromptAnswer::Yes;
    } else if (line.starts_with("no")) {
        bfAnswer_ = PromptAnswer::No;
    } else {
        return false;
    }
    return true;
}

PromptAnswer CliPrompter::AskParent(const Prompt& prompt) {
    const bool question = prompt.buttons != PromptButtons::Ok;
    {
        std::lock_guard lock(mutex_);
        if (bfAnswer_ && prompt.id == PromptId::BfConfirmation) return *bfAnswer_;
    }
    EmitJsonLine({{"type", "question"},
                  {"id", PromptIdName(prompt.id)},
                  {"caption", prompt.caption},
                  {"text", prompt.text},
                  {"icon", IconName(prompt.icon)},
                  {"buttons", question ? "yesno" : "ok"}});
    std::string line;
    // Without a parent the answer is the one that starts nothing; an
    // instruction only waits, so the job goes on.
    if (!ReadAnswerLine(line)) return question ? PromptAnswer::No : PromptAnswer::Ok;
    // The operator stopped answering at the parent's terminal: not done.
    if (!question) return line.starts_with("stop") ? PromptAnswer::Cancel : PromptAnswer::Ok;
    return line.starts_with("yes") ? PromptAnswer::Yes : PromptAnswer::No;
}
