#pragma once
// The per-user history of every update kpxupdate ran: which serial got
// which firmware, when, from which program, and whether the update ended.
//
// $XDG_STATE_HOME/kpxconfig/history.jsonl (or ~/.local/state/...; on
// Windows %LOCALAPPDATA%\kpxconfig\history.jsonl), one JSON
// object per line, only ever appended to. An update writes two lines with
// the same "id": "start" before the job sends its first byte, "end" once
// the instrument has been read again; the end line repeats everything, so
// it stands alone. A start without its end is an update that never ended
// (the process killed, the power lost). Each line goes out in one write to
// a file opened for appending, so lines of several processes (update --all)
// never interleave; a torn last line from a crash is passed over when read.
//
// The journal is a record for people and support; no job reads it.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <vector>

struct HistoryModule {
    std::string module;    // as the plan names it
    std::string planned;   // the version this program carries
    std::string before;    // as read before the job ("Error reading version: ..." included)
    std::string after;     // as read after it; empty until then
    bool checked = false;  // the job was to program it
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
    std::string outcome;
    std::string error;
    double seconds = 0;
};

// kpxconfig/history.jsonl in the account's state folder (UserStateFolder);
// empty when there is none.
std::string UpdateHistoryPath();

// The two records of an update.
nlohmann::ordered_json HistoryStartRecord(const HistoryEntry& entry);
nlohmann::ordered_json HistoryEndRecord(const HistoryEntry& entry);

// Appends one record as one line (the folder made, private to the user, when
// missing). False with the reason.
bool AppendHistoryRecord(const std::string& path, const nlohmann::ordered_json& record, std::string& error);

// The updates in the journal, oldest first, each start joined with its end.
// A missing file is an empty history; lines that are not records are passed
// over.
std::vector<HistoryEntry> ReadHistory(const std::string& path);

// The latest update of that serial, when it never ended; false otherwise.
bool LastUpdateUnfinished(const std::vector<HistoryEntry>& history, const std::string& serial, HistoryEntry& last);
