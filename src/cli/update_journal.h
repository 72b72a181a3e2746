#pragma once
// One update's lines in the history journal (history_journal.h), written as
// the update goes: the start before the job, the end after the instrument
// has been read again.

#include <string>

#include "cli/history_journal.h"
#include "cli/power_cycle_command.h"

class CheckList;
struct Instrument;

// The instrument a command has opened, as the bench command and the
// journal name it.
PowerCycleTarget PowerCycleTargetOf(const Instrument& instrument);

// Says so when the journal's latest update of that instrument never ended:
// what the plan shows may be what that update left half done.
void WarnIfLastUpdateUnfinished(const PowerCycleTarget& instrument);

class UpdateJournal {
public:
    // Writes the start: the plan's rows and the roles the open instrument
    // reports. A journal that cannot be written is said on stderr; the
    // update goes on.
    void Begin(const PowerCycleTarget& instrument, const CheckList& plan);
    // Writes the end, with each module and the roles read again from the
    // open instrument. Nothing without a Begin.
    void End(const CheckList& plan, const std::string& outcome, const std::string& error, double seconds);

private:
    void Append(const nlohmann::ordered_json& record);

    bool begun_ = false;
    std::string path_;
    HistoryEntry entry_;
};
