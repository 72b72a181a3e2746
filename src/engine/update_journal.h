#pragma once
// One update's lines in the history journal (history_journal.h), written as
// the update goes: the start before the job sends its first byte, a line
// per change of a module's state (job_journal.h), the end from the job's
// account when the job ends and again once the instrument has been read.
// The wizard and kpxupdate write the same records.

#include <string>
#include <vector>

#include "engine/history_journal.h"

struct Instrument;
struct JobOutcome;

// The latest update of the instrument when it never ended, for the warning
// a plan gives: what the plan shows may be what that update left half done.
// "" when there is none.
std::string LastUpdateUnfinishedWarning(const Instrument& instrument);

// The roles an instrument had before an update that left its main package
// broken, from the journal, with the text that says where they came from;
// nothing when the journal has none for it.
struct JournalRoles {
    std::vector<RoleCode> roles;
    std::string note;
};
JournalRoles RolesBeforeBrokenUpdate(const Instrument& instrument);

// Writes the start of the update the account is about to run: the plan's
// rows and the roles before the job; the account takes the record's id and
// start time. program: "kpxupdate 0.1.0". False with the reason when the
// journal cannot be written; the update goes on all the same.
bool JournalUpdateStart(const Instrument& instrument, JobOutcome& account, const std::string& program,
                        std::string& error);
// Writes a module's change of state as the job goes (HistoryStateRecord);
// event: the job's notification that showed it. Nothing for an account
// without a start record.
bool JournalModuleState(const JobOutcome& account, const HistoryModule& module, const char* event,
                        std::string& error);
// Writes the end of that update from the job's account, with the end
// reading when there was one; a later end of the same update takes the
// place of an earlier one. Nothing for an account without a start record.
bool JournalUpdateEnd(const Instrument& instrument, const JobOutcome& outcome, const std::string& program,
                      std::string& error);

// "kpxupdate 0.1.0", "kpxconfig 0.1.0": the program as the journal names it.
std::string JournalProgramName(const char* program);
