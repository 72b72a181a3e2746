#pragma once
// The history of every update the wizard and kpxupdate ran: which serial got
// which firmware, when, from which program, whether the update ended, and
// what each module's flash holds after it.
//
// The bench's history.jsonl when the programs are installed (bench_folders.h:
// /var/lib/kpxconfig, shared by its group), else the account's,
// $XDG_STATE_HOME/kpxconfig/history.jsonl (or ~/.local/state/...; on
// Windows %LOCALAPPDATA%\kpxconfig\history.jsonl); one JSON object per
// line, only ever appended to. An update writes two lines with the same
// "id": "start" before the job sends its first byte, "end" once the
// instrument has been read again; the end line is the update's result
// record (result_record.h) with the journal's fields, so it stands alone. A start without its end is an update that never ended
// (the process killed, the power lost). Each line goes out in one write to
// a file opened for appending, so lines of several processes (update --all)
// never interleave; a torn last line from a crash is passed over when read.
//
// The journal is a record for people and support. The one thing read back
// from it is an unfinished or failed update's roles before it: the next plan
// of that instrument offers them, since its package may be gone.

#include <nlohmann/json.hpp>

#include "session/job_outcome.h"

#include <cstdint>
#include <string>
#include <vector>

struct HistoryModule {
    std::string module;    // as the plan names it
    std::string planned;   // the version this program carries
    std::string before;    // as read before the job ("Error reading version: ..." included)
    std::string after;     // as read after it; empty until then, or when the read failed
    std::string afterError;  // why the read after it failed
    bool checked = false;  // the job was to program it
    // What its flash holds, from the job's account; in end records.
    ModuleState state = ModuleState::NotStarted;
    bool stateKnown = false;  // false in start records and journals of older programs
    uint32_t bytesWritten = 0;
    uint32_t bytesTotal = 0;
    std::string error;  // the job's stop message, for the module it stopped in
    bool rollback = false;  // an older version written on purpose
};

struct HistoryEntry {
    std::string id;
    std::string start;  // UTC, "2026-12-15T13:49:12Z"
    std::string end;    // empty: the update never ended
    std::string host;
    std::string user;
    std::string program;  // "kpxupdate 0.1.0"
    std::string label;
    std::string serial;
    std::string model;
    std::string port;
    std::vector<HistoryModule> modules;
    std::vector<uint32_t> rolesBefore;
    std::vector<uint32_t> rolesAfter;
    std::string outcome;  // the result record's word ("success", "failure", ...); empty until the end
    std::string error;
    bool changed = false;  // something was sent to the flash
    double seconds = 0;
    // ReadHistory: the place in the journal of its last line read, counted
    // from 1; ordering by it gives the order the updates were last written.
    size_t lastLine = 0;
};

// A module of the job's account as the journal keeps it, and back.
HistoryModule HistoryModuleOf(const ModuleOutcome& module);
ModuleOutcome ModuleOutcomeOf(const HistoryModule& module);

// history.jsonl in the bench's folder (bench_folders.h: /var/lib/kpxconfig
// when installed, KPX_STATE_DIR), else kpxconfig/history.jsonl in the
// account's state folder (UserStateFolder); empty when there is none.
std::string UpdateHistoryPath();

// The two records of an update. The end record is the result record
// (result_record.h) with the journal's own fields ("record", "id", "start",
// "end", "host", "user", "program") before it.
nlohmann::ordered_json HistoryStartRecord(const HistoryEntry& entry);
nlohmann::ordered_json HistoryEndRecord(const HistoryEntry& entry);

// An entry from a record: a journal line, or a result record (whose
// "historyId" is the id). Fields it lacks stay empty.
HistoryEntry HistoryEntryOfRecord(const nlohmann::ordered_json& record);

// Appends one record as one line (the folder made, private to the user, when
// missing). False with the reason.
bool AppendHistoryRecord(const std::string& path, const nlohmann::ordered_json& record, std::string& error);

// How a reading of the journal went.
struct HistoryReading {
    size_t damagedLines = 0;  // lines that are not records (a torn last line included), passed over
    bool onlyTail = false;    // the journal is longer than what was read
    std::string problem;      // why nothing was read from an existing path ("is not a regular file")
};

// What a plan needs of the journal: the latest updates of an instrument.
inline constexpr uint64_t kHistoryTailBytes = 4u << 20;

// The updates in the last tailBytes of the journal, oldest first, each
// start joined with its end. A missing file is an empty history. Only a
// regular file is read (a FIFO would hold the program, /dev/zero never
// end); a line that is not a record is passed over and counted.
std::vector<HistoryEntry> ReadHistory(const std::string& path, uint64_t tailBytes = kHistoryTailBytes,
                                      HistoryReading* reading = nullptr);

// The updates whose last line in the journal comes after the last line of
// the update with that id, in the order of those lines: what a collector that
// has read up to that update has not seen (an update that ended since
// included). False when no update has that id.
bool HistorySince(const std::vector<HistoryEntry>& history, const std::string& id, std::vector<HistoryEntry>& newer);

// The latest update of that serial, when it never ended; false otherwise.
bool LastUpdateUnfinished(const std::vector<HistoryEntry>& history, const std::string& serial, HistoryEntry& last);

// The latest update of that serial, when it wrote to the main package and
// did not end with it whole (unfinished, or the package erased or written
// in part) and knew the roles before it; false otherwise.
bool LastMainPackageLeftBroken(const std::vector<HistoryEntry>& history, const std::string& serial,
                               HistoryEntry& last);
