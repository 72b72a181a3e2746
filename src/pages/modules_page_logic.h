#pragma once
// The modules page without its widgets: the plan shown, the BF confirmation
// and the "nothing to do" texts.

#include <string>

#include "base/prompter.h"

class CheckList;
struct Instrument;

inline constexpr char kBfConfirmation[] = "You have selected to update Bootloader firmware BF.\r\nAre you sure?";
inline constexpr char kCannotBeUpdatedSuffix[] = " - cannot be updated!";

struct ModulesPageView {
    int buttons = 0;
    std::string deviceLine;
    // The history journal's latest update of the instrument never ended:
    // what the plan shows may be what it left half done. Empty otherwise.
    std::string unfinishedWarning;
    bool listEnabled = true;
    bool accepted = true;
    int requestPage = -1;  // the page to go to instead, -1 for none
};

// Activation: builds the module plan into `list` (it becomes the job's
// input); without the firmware update, clears every check mark and passes
// the page over to the roles page.
ModulesPageView ActivateModulesPage(CheckList& list);

// True when a checked row's module name contains "BF".
bool BfModuleChecked(const CheckList& list);
int CheckedRowCount(const CheckList& list);

// The box that says there is nothing to do for this instrument.
Prompt NothingToDoMessage(const Instrument& instrument);

// Next: asks to confirm a BF update (No keeps the page), then refuses with
// NothingToDoMessage when no row is checked and no configuration change
// was chosen. The command-line tool answers the questions through its own
// Prompter.
bool ConfirmModuleChoice(const CheckList& list);
