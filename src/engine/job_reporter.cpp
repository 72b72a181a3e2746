/*
 * Gives the message, instruction and yes/no boxes their default form: each copies its texts into a
 * Prompt and hands that to AskOperator, whose answer comes back to the job.
 */
#include "engine/job_reporter.h"

#include <string>

PromptAnswer JobReporter::ShowMessage(PromptId id, std::string_view caption, std::string_view text, PromptIcon icon) {
    return AskOperator(Prompt{std::string(caption), std::string(text), icon, PromptButtons::Ok, id});
}

PromptAnswer JobReporter::ShowInstruction(PromptId id, std::string_view caption, std::string_view text,
                                          PromptIcon icon) {
    return AskOperator(Prompt{std::string(caption), std::string(text), icon, PromptButtons::Ok, id,
                              PromptInstruction::ConfirmWhenDone});
}

bool JobReporter::AskYesNo(PromptId id, std::string_view caption, std::string_view text, PromptIcon icon) {
    // Any answer other than Yes counts as no.
    return AskOperator(Prompt{std::string(caption), std::string(text), icon, PromptButtons::YesNo, id}) ==
           PromptAnswer::Yes;
}
