#pragma once
// The operator's answers on a command line: every message box of the
// engine, the pages and the loading code becomes text on stderr (and a
// "prompt" JSON line), questions are answered on the terminal, or by --yes.

#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "base/prompter.h"

struct PromptPolicy {
    bool yes = false;          // --yes: confirm instructions and questions
    bool interactive = false;  // stdin and stderr are a terminal
    bool json = false;
    // A child of update --all whose parent asks on its terminal: questions
    // go out as "question" lines on stdout, answers come in on stdin.
    bool askParent = false;
};

class CheckList;

// --yes answers the job's device-not-ready question this many times with Yes,
// each after a pause that gives a rebooting instrument time, then No.
constexpr int kAutoRetries = 3;
constexpr uint32_t kAutoRetryPauseMs = 5000;

class CliPrompter final : public Prompter {
public:
    explicit CliPrompter(const PromptPolicy& policy) : policy_(policy) {}

    PromptAnswer Ask(const Prompt& prompt) override;

    // The first question or instruction that nobody could answer (no terminal
    // and no --yes); empty when there was none. The command then fails.
    std::string Unanswered() const;

    // Whether questions can be answered at all: --yes, a terminal, or a parent.
    bool CanAnswer() const { return policy_.yes || policy_.interactive || policy_.askParent; }

    // For a child that asks its parent: shows the parent the module plan and
    // waits until the parent has shown every instrument's plan and asked the
    // BF confirmation once for all; that answer then stands for this
    // instrument's BF question. False when the operator stopped before the
    // job. Without a parent, true at once.
    bool AgreePlan(const CheckList& modules);

    // Consulted first at each power-cycle instruction (bench_power_cycle.h);
    // an answer it gives is final. Set before the job starts.
    void SetInstructionHandler(std::function<std::optional<PromptAnswer>()> handler) {
        onInstruction_ = std::move(handler);
    }

private:
    PromptAnswer Decide(const Prompt& prompt);
    PromptAnswer AskParent(const Prompt& prompt);

    const PromptPolicy policy_;
    mutable std::mutex mutex_;
    int autoRetries_ = 0;
    std::string unanswered_;
    std::optional<PromptAnswer> bfAnswer_;  // the parent's answer for every instrument
    std::function<std::optional<PromptAnswer>()> onInstruction_;
};

// stdin and stderr are a terminal: questions can be asked there.
bool CanAskOnTerminal();

// Whether the box lists steps the operator confirms when done (the update
// job's power cycle), which waits for the operator's OK.
bool IsOperatorInstruction(const Prompt& prompt);
// Whether the update job asks it while it runs (the power-cycle instruction,
// "not ready, retry?"), after the operator has waited through writes.
bool IsJobQuestion(const Prompt& prompt);
