#pragma once
// The progress page without its widgets.

#include <string>

inline constexpr char kWaitForJobMessage[] = "Please wait until device update and configuration is completed";
inline constexpr char kCompletedCaption[] = "Completed";

// The log pane's first line, written when the page is shown.
std::string ProgressFirstLine(const std::string& deviceLabel);

// Cancel or the close box: allowed once the job has finished; before that
// an "Information" box asks the operator to wait.
bool ProgressPageMayClose(bool jobFinished);
