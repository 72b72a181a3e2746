#pragma once
// A Prompter for tests in which the job thread asks too: records every box
// under a lock, answers from a script (then with the default answer), and
// holds a box whose text begins with a chosen text until the test lets it
// go, so a test can look at the wizard while the job waits for the operator.

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "base/prompter.h"

class GatedPrompter final : public Prompter {
public:
    PromptAnswer Ask(const Prompt& prompt) override {
        std::unique_lock lock(mutex_);
        asked_.push_back(prompt);
        if (!gate_.empty() && prompt.text.starts_with(gate_)) {
            ++waiting_;
            changed_.notify_all();
            changed_.wait(lock, [this] { return gate_.empty(); });
            --waiting_;
        }
        if (!answers_.empty()) {
            const PromptAnswer answer = answers_.front();
            answers_.pop_front();
            return answer;
        }
        return prompt.buttons == PromptButtons::YesNo ? PromptAnswer::No : PromptAnswer::Ok;
    }

    void Answer(PromptAnswer answer) {
        std::lock_guard lock(mutex_);
        answers_.push_back(answer);
    }
    void HoldAt(const std::string& textStart) {
        std::lock_guard lock(mutex_);
        gate_ = textStart;
    }
    void Release() {
        std::lock_guard lock(mutex_);
        gate_.clear();
        changed_.notify_all();
    }
    bool Holding() const {
        std::lock_guard lock(mutex_);
        return waiting_ > 0;
    }
    std::vector<std::string> Texts() const {
        std::lock_guard lock(mutex_);
        std::vector<std::string> texts;
        for (const Prompt& prompt : asked_) texts.push_back(prompt.text);
        return texts;
    }
    int Count(const std::string& textStart) const {
        std::lock_guard lock(mutex_);
        int count = 0;
        for (const Prompt& prompt : asked_)
            if (prompt.text.starts_with(textStart)) ++count;
        return count;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Prompt> asked_;
    std::deque<PromptAnswer> answers_;
    std::string gate_;
    int waiting_ = 0;
};
