#pragma once
// Message boxes asked by pages and loading code: caption, text, icon and
// buttons in, the operator's answer out. Front ends install their own
// Prompter for the whole process (Qt: a message box on the GUI thread; the
// command-line tool: stderr and --yes); tests install a ScriptedPrompter.

#include <atomic>
#include <cstdio>
#include <string>

enum class PromptIcon { None, Error, Warning, Information, Question };
enum class PromptButtons { Ok, OkCancel, YesNo };
enum class PromptAnswer { Ok, Cancel, Yes, No };

struct Prompt {
    // Empty: the box shows the application title.
    std::string caption;
    std::string text;
    PromptIcon icon = PromptIcon::None;
    PromptButtons buttons = PromptButtons::Ok;
};

class Prompter {
public:
    virtual ~Prompter() = default;
    // Modal: returns once the operator has answered.
    virtual PromptAnswer Ask(const Prompt& prompt) = 0;
};

// Used while no front end has installed a prompter: the message goes to
// stderr and the answer is the one that changes nothing (No, Cancel).
class StderrPrompter final : public Prompter {
public:
    PromptAnswer Ask(const Prompt& prompt) override {
        std::fprintf(stderr, "%s%s%s\n", prompt.caption.c_str(), prompt.caption.empty() ? "" : ": ",
                     prompt.text.c_str());
        switch (prompt.buttons) {
            case PromptButtons::Ok: return PromptAnswer::Ok;
            case PromptButtons::OkCancel: return PromptAnswer::Cancel;
            case PromptButtons::YesNo: return PromptAnswer::No;
        }
        return PromptAnswer::Cancel;
    }
};

// The prompter of the whole process. The installed prompter must outlive its
// use; nullptr restores the stderr prompter.
inline std::atomic<Prompter*>& InstalledPrompter() {
    static std::atomic<Prompter*> installed{nullptr};
    return installed;
}
inline Prompter& ProcessPrompter() {
    static StderrPrompter fallback;
    Prompter* installed = InstalledPrompter().load(std::memory_order_acquire);
    if (installed) return *installed;
    return fallback;
}
inline void SetProcessPrompter(Prompter* prompter) { InstalledPrompter().store(prompter, std::memory_order_release); }

inline PromptAnswer AskOperator(const Prompt& prompt) { return ProcessPrompter().Ask(prompt); }

// Installs a prompter for the life of a scope (tests, a front end's main).
class ScopedPrompter {
public:
    explicit ScopedPrompter(Prompter& prompter) : previous_(InstalledPrompter().load()) {
        SetProcessPrompter(&prompter);
    }
    ~ScopedPrompter() { SetProcessPrompter(previous_); }
    ScopedPrompter(const ScopedPrompter&) = delete;
    ScopedPrompter& operator=(const ScopedPrompter&) = delete;

private:
    Prompter* previous_;
};
