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
    bool reportOk = false;  // every version of the report could be read
};

// Reopens the device, waits 200 ms, reads the instrument once and appends
// the installed configuration to `report`; the job's account in the session
// takes the same reading (what each module reads now) and fails when the
// reading does.
CompletionView ReadCompletion(TextPane& report);

// Activation: ReadCompletion, and the end of the update in the history
// journal.
CompletionView ActivateCompletionPage(TextPane& report);

// Writes the end of the session's update into the history journal (when
// the job started a record there); a problem is kept in journalProblem.
void JournalSessionUpdateEnd();
