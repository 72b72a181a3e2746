#include "pages/progress_page_logic.h"

#include "base/prompter.h"

std::string ProgressFirstLine(const std::string& deviceLabel) { return deviceLabel + "\r\n"; }

bool ProgressPageMayClose(bool jobFinished) {
    // Closing the wizard under a running job could leave the instrument half
    // programmed.
    if (jobFinished) return true;
    AskOperator({"Information", kWaitForJobMessage, PromptIcon::Information, PromptButtons::Ok, PromptId::JobRunning});
    return false;
}
