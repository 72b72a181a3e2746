#pragma once
// The result record: what became of one instrument in one run, in the form
// scripts and orchestrators read. kpxupdate update prints it as its "result"
// line, update --all prints one per instrument (those it never ran
// included), the history journal's end record carries the same fields, and
// history --json prints them again. Version 1; docs/result-record.schema.json
// states it for machines, README.md (JSON lines) for people. A field is
// added only with a new schema version; readers ignore fields they do not
// know.
//
//   {"type":"result","schema":1,"serial":"A1B2C3D4","model":"KPX-630",
//    "port":"1-4.2","label":"KPX-630 [A1B2C3D4]","outcome":"success",
//    "error":"","changed":true,"modules":[{"module":"UX","checked":true,
//    "planned":"2.3.0","before":"2.2.0","after":"2.3.0","state":"running"}],
//    "rolesBefore":[4,11,5,8],"rolesAfter":[4,11,5,8],
//    "historyId":"bench1-4242-81234","seconds":184.2}

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

#include "engine/history_journal.h"

struct Instrument;
struct JobOutcome;

inline constexpr int kResultSchemaVersion = 1;

// What became of the instrument, in one word each.
enum class ResultOutcome {
    Success,     // the job ran and every module that had to be current reads so
    UpToDate,    // nothing needed writing, nothing was written
    Failure,     // the job failed, or the run was refused; error says why
    Stopped,     // the operator stopped the job (a signal, a "no")
    PassedOver,  // found, but held by another program or not usable: not run
    Absent,      // asked for by serial or port, never found
    // History only: an update that has not ended.
    Running,     // its process lives and holds the instrument
    Unfinished,  // nobody holds it: killed, or its power lost ("did not finish")
};

// "success", "up-to-date", "failure", "stopped", "passed-over", "absent",
// "running", "unfinished".
const char* ResultOutcomeName(ResultOutcome outcome);
bool ResultOutcomeFromName(std::string_view name, ResultOutcome& outcome);
// Whether the outcome leaves the instrument as asked: success and
// up-to-date.
bool ResultOutcomeGood(ResultOutcome outcome);

// The word for a job's account: a success that wrote nothing is up-to-date.
ResultOutcome ResultOutcomeOf(const JobOutcome& outcome);

// An instrument's update as the journal and the result record hold it, from
// the account once the instrument was read again; program: "kpxupdate 0.1.0".
HistoryEntry HistoryEntryOf(const Instrument& instrument, const JobOutcome& account, const std::string& program);

// The record of an entry: {"type":"result","schema":1,...} with every field
// of version 1 in its order; historyId is the entry's id.
nlohmann::ordered_json ResultRecord(const HistoryEntry& entry);

// A run that ended without a job's account (refused, passed over, absent):
// the instrument's identity as far as it is known, no modules.
nlohmann::ordered_json ResultRecordWithoutJob(const Instrument& instrument, ResultOutcome outcome,
                                              const std::string& error);
