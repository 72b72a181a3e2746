#pragma once
// The wizard's message boxes on Windows: the platform's own, without an
// owner window, shown on the GUI thread and modal to it (the wizard takes
// no input while one is up), whichever thread asks.

#include <functional>

#include "base/prompter.h"

class GuiThreadHost;

class WinPrompter final : public Prompter {
public:
    explicit WinPrompter(GuiThreadHost& host) : host_(host) {}
    PromptAnswer Ask(const Prompt& prompt) override;

    // Called on the GUI thread after each box has closed and the window
    // that was active has the keys again: what changed while the box was
    // up (the job's end) may want the focus. Set and cleared on that thread.
    std::function<void()> afterBox;

private:
    GuiThreadHost& host_;
};

// A box without a caption of its own shows the application title: the
// program file's name without its extension.
std::wstring ApplicationTitle();
