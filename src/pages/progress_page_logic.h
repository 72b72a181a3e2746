#pragma once
// The progress page without its widgets.

#include <string>

inline constexpr char kWaitForJobMessage[] = "Please wait until device update and configuration is completed";
inline constexpr char kCompletedCaption[] = "Completed";

// The log pane's first line, written when the page is shown.
std::string ProgressFirstLine(const std::string& deviceLabel);

// Where the job stands, for the estimate line under the bar.
enum class EstimateState { Running, WaitingForDevice, Completed, Stopped, Failed };

// The line under the progress bar. The share is the bar's own, so the two
// never disagree: "46 % done, 1:12 left"; "46 % done, waiting for the
// device" while nothing has moved for longer than the estimate can judge
// (its time left would only grow); "Stopped at 46 %", "Failed at 46 %"
// once the job ended so; "100 % done, 0:00 left" when it completed.
std::string EstimateLineText(int barPercent, double secondsLeft, EstimateState state);

// The bar's share in whole percent of its range.
int BarPercent(int lower, int upper, int position);

// Cancel or the close box: allowed once the job has finished; before that
// an "Information" box asks the operator to wait.
bool ProgressPageMayClose(bool jobFinished);
