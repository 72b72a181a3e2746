#pragma once
// The review page without its widgets.

#include <string>

class WizardSession;

struct ReviewTexts {
    std::string summary;
    std::string prompt;
    int buttons = 0;
};

ReviewTexts ComposeReview(const WizardSession& session);
