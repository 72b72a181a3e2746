#include "engine/job_reporter.h"

#include <string>

void JobReporter::ShowMessage(std::string_view caption, std::string_view text, PromptIcon icon) {
    AskOperator(Prompt{std::string(caption), std::string(text), icon, PromptButtons::Ok});
}

bool JobReporter::AskYesNo(std::string_view caption, std::string_view text, PromptIcon icon) {
    return AskOperator(Prompt{std::string(caption), std::string(text), icon, PromptButtons::YesNo}) ==
           PromptAnswer::Yes;
}
