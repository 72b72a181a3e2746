#pragma once
// The history of every update the wizard and kpxupdate ran: which serial got
// which firmware, when, from which program, whether the update ended, and
// what each module's flash holds after it.
//
// Where: in the bench's folder when the programs are installed
// (bench_folders.h: /var/lib/kpxconfig, shared by its group) each account
// appends to a file of its own, history-UID.jsonl (history-NAME.jsonl on
// Windows), owned by it, readable by the group and writable by nobody else;
// a reader merges them all, with history.jsonl, the single journal earlier
// versions shared, and takes each update's account from the owner of the
// file it is in, never from a line. Without a bench folder the account keeps
// $XDG_STATE_HOME/kpxconfig/history.jsonl (or ~/.local/state/...; on
// Windows %LOCALAPPDATA%\kpxconfig\history.jsonl).
//
// One JSON object per line, only ever appended to, with an "id" per update:
// "start" before the job sends its first byte, a "state" line each time a
// module's flash changes as the job goes (its erase begins, it is written,
// a power cycle is awaited, it runs), and "end" when the job ends, again
// once the instrument has been read (the latest end stands). The end line is
// the update's result record (result_record.h) with the journal's fields, so
// it stands alone. A start without its end is an update that is still
// running (its process lives and holds the instrument's lock) or that never
// finished (killed, the power lost): its state lines tell what its modules'
// flash holds. Each line is written whole or not at all (append_file.h); a
// torn or ill-formed line, from a crash or a hand, is counted and passed
// over, never taken as the end of an update.
//
// The journal is a record for people, support and a site's collector. The
// one thing read back from it is an unfinished or failed update's roles
// before it: the next plan of that instrument offers them, since its package
// may be gone.

#include <nlohmann/json.hpp>

#include "session/job_outcome.h"

#include <cstdint>
#include <string>
#include <string_view>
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
    std::string sha256;  // hex SHA-256 of the image written to it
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
    std::string release;  // the image store's release; empty when unknown
    // ReadHistory: the place of its last line among all lines read, counted
    // from 1; ordering by it gives the order the updates were last written.
    size_t lastLine = 0;
    std::string journal;      // the name of the journal file it is in
    uint64_t lastOffset = 0;  // where its last line ends in that file
    std::string lastTime;     // when its last line was written (UTC, as start)
    int64_t pid = 0;          // the process that ran it, from its start record
    bool stateLines = false;  // its journal has lines of its modules' states

    // The update ended: its end record was read.
    bool Finished() const { return !end.empty(); }
};

// A module of the job's account as the journal keeps it, and back.
HistoryModule HistoryModuleOf(const ModuleOutcome& module);
ModuleOutcome ModuleOutcomeOf(const HistoryModule& module);

// The journal this account appends to: history-TAG.jsonl in the bench's
// folder (bench_folders.h: /var/lib/kpxconfig when installed,
// KPX_STATE_DIR), else kpxconfig/history.jsonl in the account's state
// folder (UserStateFolder); empty when there is none.
std::string UpdateHistoryPath();

// A journal file to read; shared: the single journal every account of a
// bench appended to before each had its own (its lines name their account).
struct HistoryJournalFile {
    std::string path;
    bool shared = false;
};
// Every journal of the bench's folder (the old shared one first), else the
// account's own.
std::vector<HistoryJournalFile> HistoryJournalFiles();

// The outcome words of an update that has not ended, as the result record
// and history --json give them.
inline constexpr char kOutcomeRunning[] = "running";
inline constexpr char kOutcomeUnfinished[] = "unfinished";

// The two records of an update. The end record is the result record
// (result_record.h) with the journal's own fields ("record", "id", "start",
// "end", "host", "user", "program") before it.
nlohmann::ordered_json HistoryStartRecord(const HistoryEntry& entry);
nlohmann::ordered_json HistoryEndRecord(const HistoryEntry& entry);

// A module's change as the job goes: {"record":"state","id":..,"t":..,
// "module":"UX","state":"erased","event":"erase-started"}, with bytesWritten
// when it is written in part. time: UTC, as start.
nlohmann::ordered_json HistoryStateRecord(const std::string& id, const std::string& time,
                                          const HistoryModule& module, const char* event);

// Whether a record's fields have the types a journal line's have (unknown
// fields allowed): a line that does not fit is passed over whole, never
// read in part.
bool HistoryRecordFits(const nlohmann::ordered_json& record);

// An entry from a record: a journal line, or a result record (whose
// "historyId" is the id). Fields it lacks stay empty; fields of another
// type are left empty too (HistoryRecordFits tells them).
HistoryEntry HistoryEntryOfRecord(const nlohmann::ordered_json& record);

// Appends one record as one line (the folder made, private to the user, when
// missing). False with the reason.
bool AppendHistoryRecord(const std::string& path, const nlohmann::ordered_json& record, std::string& error);

// How far a journal file was read: the position a collector's cursor keeps.
struct JournalPosition {
    std::string name;       // the file's name in its folder
    uint64_t identity = 0;  // which file it was (a file put in its place differs)
    uint64_t end = 0;       // the end of its last whole line read
};

// How a reading of the journal went.
struct HistoryReading {
    size_t damagedLines = 0;  // lines that are not records of the journal's form (a torn last line included), passed over
    bool onlyTail = false;    // a journal is longer than what was read
    std::string problem;      // why an existing file was not read ("PATH is a link; refused"), "; "-joined
    std::vector<JournalPosition> positions;  // one per file read
};

// No record is this long; a longer line is passed over unread.
inline constexpr size_t kHistoryLineMaxBytes = 1u << 20;

// What a plan needs of the journal: the latest updates of an instrument.
inline constexpr uint64_t kHistoryTailBytes = 4u << 20;

// The updates in the last tailBytes of a journal file, each start joined
// with its state lines and its end, in the order their last lines were
// written. A missing file is an empty history. Only a regular file is read,
// never through a link (a FIFO would hold the program, /dev/zero never
// end); a line that is not a record is passed over and counted. An update
// that has not ended is "running" (outcome) while the process that started
// it on this host lives and the instrument's lock is held, else
// "unfinished".
std::vector<HistoryEntry> ReadHistory(const std::string& path, uint64_t tailBytes = kHistoryTailBytes,
                                      HistoryReading* reading = nullptr);
// The same over several files, merged in the order their lines were
// written; an update belongs to its file: a line in one file never changes
// an update of another.
std::vector<HistoryEntry> ReadHistoryFiles(const std::vector<HistoryJournalFile>& files,
                                           uint64_t tailBytes = kHistoryTailBytes, HistoryReading* reading = nullptr);
// The bench's history (HistoryJournalFiles).
std::vector<HistoryEntry> ReadUpdateHistory(uint64_t tailBytes = kHistoryTailBytes, HistoryReading* reading = nullptr);

// The updates of a journal's text, as ReadHistory finds them but without
// asking whether one still runs: the reader's core, for the fuzzer.
std::vector<HistoryEntry> HistoryOfText(std::string_view text, HistoryReading* reading = nullptr);

// The updates whose last line in the journal comes after the last line of
// the update with that id, in the order of those lines: what a collector that
// has read up to that update has not seen (an update that ended since
// included). False when no update has that id.
bool HistorySince(const std::vector<HistoryEntry>& history, const std::string& id, std::vector<HistoryEntry>& newer);

// The latest update of that serial, when it never ended and no longer runs;
// false otherwise.
bool LastUpdateUnfinished(const std::vector<HistoryEntry>& history, const std::string& serial, HistoryEntry& last);

// The latest update of that serial, when it wrote to the main package and
// did not end with it whole (unfinished, or the package erased or written
// in part) and knew the roles before it; false otherwise.
bool LastMainPackageLeftBroken(const std::vector<HistoryEntry>& history, const std::string& serial,
                               HistoryEntry& last);
