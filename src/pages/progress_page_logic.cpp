/*
 * Turns a job's position, time left and state into what the progress page shows, and refuses to
 * close the page until the job has finished.
 */
#include "pages/progress_page_logic.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "base/format.h"
#include "base/prompter.h"

std::string ProgressFirstLine(const std::string& deviceLabel) { return deviceLabel + "\r\n"; }

std::string EstimateLineText(int barPercent, double secondsLeft, EstimateState state) {
    const int shown = std::clamp(barPercent, 0, 100);
    switch (state) {
        case EstimateState::Completed: return "100 % done, 0:00 left";
        case EstimateState::Stopped: return Format("Stopped at %d %%", shown);
        case EstimateState::Failed: return Format("Failed at %d %%", shown);
        case EstimateState::WaitingForDevice: return Format("%d %% done, waiting for the device", shown);
        case EstimateState::Running: break;
    }
    // A negative time stands for no estimate, so the clock is left out.
    if (secondsLeft < 0) return Format("%d %% done", shown);
    // Rounding comes before the split, so 59.7 seconds show as 1:00, not 0:60.
    const long seconds = std::lround(secondsLeft);
    return Format("%d %% done, %ld:%02ld left", shown, seconds / 60, seconds % 60);
}

int BarPercent(int lower, int upper, int position) {
    if (upper <= lower) return 0;
    // The division truncates: position 2 in 0..3 gives 66, and 100 appears only at the upper end.
    return static_cast<int>((static_cast<int64_t>(std::clamp(position, lower, upper)) - lower) * 100 / (upper - lower));
}

bool ProgressPageMayClose(bool jobFinished) {
    // Closing the wizard under a running job could leave the instrument half
    // programmed.
    if (jobFinished) return true;
    AskOperator({"Information", kWaitForJobMessage, PromptIcon::Information, PromptButtons::Ok, PromptId::JobRunning});
    return false;
}
