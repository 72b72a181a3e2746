/*
 * Adds the confirm line after a blank line where a prompt asks for it, and otherwise returns the
 * text unchanged.
 */
#include "pages/wizard_prompt_text.h"

std::string WizardPromptText(const Prompt& prompt) {
    switch (prompt.instruction) {
        case PromptInstruction::ConfirmWhenDone: return prompt.text + "\r\n\r\n" + kWizardConfirmWhenDone;
        case PromptInstruction::None: break;
    }
    return prompt.text;
}
