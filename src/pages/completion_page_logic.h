#pragma once
// The completion page without its widgets.

#include <string>

class TextPane;

inline constexpr char kSuccessText[] = "SUCCESS";

// "FAILURE" when the installed configuration could not be read, "FAILURE: "
// and the job's error when the job stopped on one, else "SUCCESS".
std::string JobOutcomeText(bool reportOk, const std::string& jobError);

struct CompletionView {
    int buttons = 0;
    std::string outcome;
};

// Activation: reopens the device, waits 200 ms, appends the installed
// configuration to `report`.
CompletionView ActivateCompletionPage(TextPane& report);
