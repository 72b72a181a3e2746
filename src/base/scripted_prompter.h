#pragma once
// A Prompter for tests: records every box and answers from a script (then
// with the default answer).

#include <deque>
#include <vector>

#include "base/prompter.h"

class ScriptedPrompter final : public Prompter {
public:
    PromptAnswer Ask(const Prompt& prompt) override {
        asked.push_back(prompt);
        if (!answers.empty()) {
            const PromptAnswer answer = answers.front();
            answers.pop_front();
            return answer;
        }
        return prompt.buttons == PromptButtons::YesNo ? PromptAnswer::No : PromptAnswer::Ok;
    }

    std::vector<Prompt> asked;
    std::deque<PromptAnswer> answers;
};
