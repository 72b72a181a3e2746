#pragma once
// Message boxes for the wizard. Safe from any thread: a question asked from
// the job thread is shown on the GUI thread and the caller waits for it.

#include "base/prompter.h"

class QtPrompter final : public Prompter {
public:
    PromptAnswer Ask(const Prompt& prompt) override;
};
