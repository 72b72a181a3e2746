#pragma once
// A box's text as the wizards show it: the message, then what the operator
// is asked to do in the wizards' words, so the Qt and the Windows wizard put
// the same text in their boxes.

#include <string>

#include "base/prompter.h"

// The closing line of a box whose steps the operator confirms when done.
inline constexpr char kWizardConfirmWhenDone[] = "- Press OK when done";

std::string WizardPromptText(const Prompt& prompt);
