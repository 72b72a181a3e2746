/*
 * Writes update records as JSON lines and rebuilds the update history from them. An update is kept
 * as a start line, state lines and an end line under one id; a reader lists the journals, replays
 * each one's lines into entries and merges the entries by the time of their last line. Lines that
 * cannot be used are counted or skipped, so one bad line does not lose the rest. Whether an update
 * without an end is running or was left unfinished is decided at reading time, from its process
 * and the instrument's lock.
 */
#include "engine/history_journal.h"

#include <algorithm>
#include <cstdint>
#include <map>

#include "base/account.h"
#include "base/append_file.h"
#include "base/bench_folders.h"
#include "base/file_access.h"
#include "base/format.h"
#include "base/journal_file.h"
#include "base/leftover_files.h"
#include "base/user_state_folder.h"
#include "devicelink/auto_lock.h"
#include "engine/result_record.h"

namespace {

constexpr char kStartRecord[] = "start";
constexpr char kEndRecord[] = "end";
constexpr char kStateRecord[] = "state";
constexpr char kSharedJournal[] = "history.jsonl";
constexpr char kAccountJournalPrefix[] = "history-";
constexpr char kJournalSuffix[] = ".jsonl";

// The plan's rows as the start record keeps them: nothing after the job yet.
nlohmann::ordered_json PlannedModules(const std::vector<HistoryModule>& modules) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const HistoryModule& module : modules)
        list.push_back({{"module", module.module},
                        {"planned", module.planned},
                        {"before", module.before},
                        {"checked", module.checked}});
    return list;
}

// The pid and host stored here are what StillRunning later checks when no end line followed.
nlohmann::ordered_json Common(const HistoryEntry& entry, const char* record) {
    return {{"record", record},     {"id", entry.id},           {"start", entry.start}, {"host", entry.host},
            {"user", entry.user},   {"program", entry.program}, {"label", entry.label}, {"serial", entry.serial},
            {"model", entry.model}, {"port", entry.port},       {"pid", entry.pid}};
}

// An absent field and one of another type both read as empty, so callers cannot tell them from a
// stored empty text.
std::string RecordText(const nlohmann::ordered_json& object, const char* key) {
    const auto found = object.find(key);
    return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

std::vector<uint32_t> RecordRoles(const nlohmann::ordered_json& object, const char* key) {
    std::vector<uint32_t> roles;
    const auto found = object.find(key);
    if (found == object.end() || !found->is_array()) return roles;
    for (const auto& code : *found)
        if (code.is_number_unsigned() && code.get<uint64_t>() <= UINT32_MAX) roles.push_back(code.get<uint32_t>());
    return roles;
}

// Out of range reads as 0 and is not cut to 32 bits: 4294967296 gives 0, 4294967295 is kept.
uint32_t RecordCount(const nlohmann::ordered_json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_number_unsigned() || found->get<uint64_t>() > UINT32_MAX) return 0;
    return found->get<uint32_t>();
}

bool RecordFlag(const nlohmann::ordered_json& object, const char* key) {
    const auto found = object.find(key);
    return found != object.end() && found->is_boolean() && found->get<bool>();
}

// The type each field of a journal line must have when present.
enum class FieldType { Text, Flag, Count, Number, Integer, Roles, Modules };

struct FieldRule {
    const char* name;
    FieldType type;
};

// Fields not named here pass unchecked, so a line with further fields is still read. Changing a
// type here makes stored lines that hold the old type count as damaged.
constexpr FieldRule kRecordFields[] = {
    {"record", FieldType::Text},  {"id", FieldType::Text},          {"historyId", FieldType::Text},
    {"start", FieldType::Text},   {"end", FieldType::Text},         {"t", FieldType::Text},
    {"host", FieldType::Text},    {"user", FieldType::Text},        {"program", FieldType::Text},
    {"label", FieldType::Text},   {"serial", FieldType::Text},      {"model", FieldType::Text},
    {"port", FieldType::Text},    {"outcome", FieldType::Text},     {"error", FieldType::Text},
    {"module", FieldType::Text},  {"state", FieldType::Text},       {"event", FieldType::Text},
    {"changed", FieldType::Flag}, {"seconds", FieldType::Number},   {"pid", FieldType::Integer},
    {"bytesWritten", FieldType::Count}, {"bytesTotal", FieldType::Count},
    {"rolesBefore", FieldType::Roles},  {"rolesAfter", FieldType::Roles}, {"modules", FieldType::Modules},
};

constexpr FieldRule kModuleFields[] = {
    {"module", FieldType::Text},      {"planned", FieldType::Text},     {"before", FieldType::Text},
    {"after", FieldType::Text},       {"afterError", FieldType::Text},  {"state", FieldType::Text},
    {"error", FieldType::Text},       {"checked", FieldType::Flag},     {"bytesWritten", FieldType::Count},
    {"bytesTotal", FieldType::Count}, {"rollback", FieldType::Flag},
};

// The parser stores a whole number without a sign as unsigned, so 5 fits while -5 and 5.0 do not.
bool CountFits(const nlohmann::ordered_json& value) {
    return value.is_number_unsigned() && value.get<uint64_t>() <= UINT32_MAX;
}

// Declared ahead because FieldFits calls it for the rows of a modules array, and it calls
// FieldFits. The recursion ends there, as kModuleFields has no field of type Modules.
template <size_t N>
bool FieldsFit(const nlohmann::ordered_json& object, const FieldRule (&rules)[N]);

bool FieldFits(const nlohmann::ordered_json& value, FieldType type) {
    switch (type) {
        case FieldType::Text: return value.is_string();
        case FieldType::Flag: return value.is_boolean();
        case FieldType::Count: return CountFits(value);
        case FieldType::Number: return value.is_number();
        case FieldType::Integer: return value.is_number_integer();
        case FieldType::Roles:
            return value.is_array() && std::all_of(value.begin(), value.end(), CountFits);
        case FieldType::Modules:
            return value.is_array() && std::all_of(value.begin(), value.end(), [](const auto& item) {
                       return item.is_object() && FieldsFit(item, kModuleFields);
                   });
    }
    return false;
}

// An absent field fits, one holding null does not, since null is none of the types.
template <size_t N>
bool FieldsFit(const nlohmann::ordered_json& object, const FieldRule (&rules)[N]) {
    for (const FieldRule& rule : rules) {
        const auto found = object.find(rule.name);
        if (found != object.end() && !FieldFits(*found, rule.type)) return false;
    }
    return true;
}

}  // namespace

// Reads each field by itself and goes on where one is absent or of another type, so it also takes
// records that HistoryRecordFits would refuse.
HistoryEntry HistoryEntryOfRecord(const nlohmann::ordered_json& record) {
    HistoryEntry entry;
    entry.id = RecordText(record, "id");
    if (entry.id.empty()) entry.id = RecordText(record, "historyId");
    entry.start = RecordText(record, "start");
    entry.end = RecordText(record, "end");
    entry.host = RecordText(record, "host");
    entry.user = RecordText(record, "user");
    entry.program = RecordText(record, "program");
    entry.label = RecordText(record, "label");
    entry.serial = RecordText(record, "serial");
    entry.model = RecordText(record, "model");
    entry.port = RecordText(record, "port");
    entry.release = RecordText(record, "release");
    if (const auto modules = record.find("modules"); modules != record.end() && modules->is_array()) {
        for (const auto& item : *modules) {
            if (!item.is_object()) continue;
            HistoryModule module;
            module.module = RecordText(item, "module");
            module.planned = RecordText(item, "planned");
            module.before = RecordText(item, "before");
            module.after = RecordText(item, "after");
            module.afterError = RecordText(item, "afterError");
            module.checked = RecordFlag(item, "checked");
            // stateKnown tells whether the name was recognised; module.state means something only
            // when it is set.
            module.stateKnown = ModuleStateFromName(RecordText(item, "state"), module.state);
            module.error = RecordText(item, "error");
            module.sha256 = RecordText(item, "sha256");
            module.rollback = RecordFlag(item, "rollback");
            module.bytesWritten = RecordCount(item, "bytesWritten");
            module.bytesTotal = RecordCount(item, "bytesTotal");
            entry.modules.push_back(module);
        }
    }
    entry.rolesBefore = RecordRoles(record, "rolesBefore");
    entry.rolesAfter = RecordRoles(record, "rolesAfter");
    entry.outcome = RecordText(record, "outcome");
    entry.error = RecordText(record, "error");
    if (const auto changed = record.find("changed"); changed != record.end() && changed->is_boolean()) {
        entry.changed = changed->get<bool>();
    } else {
        // Journals of programs before the result record: what the modules'
        // account says.
        for (const HistoryModule& module : entry.modules)
            if (module.stateKnown && module.state != ModuleState::NotStarted) entry.changed = true;
    }
    if (const auto seconds = record.find("seconds"); seconds != record.end() && seconds->is_number())
        entry.seconds = seconds->get<double>();
    if (const auto pid = record.find("pid"); pid != record.end() && pid->is_number_integer())
        entry.pid = pid->get<int64_t>();
    return entry;
}

bool HistoryRecordFits(const nlohmann::ordered_json& record) {
    return record.is_object() && FieldsFit(record, kRecordFields);
}

// Only a partly written module stores its byte count; for the other states ApplyState works the
// count out itself.
nlohmann::ordered_json HistoryStateRecord(const std::string& id, const std::string& time,
                                          const HistoryModule& module, const char* event) {
    nlohmann::ordered_json record{{"record", kStateRecord},
                                  {"id", id},
                                  {"t", time},
                                  {"module", module.module},
                                  {"state", ModuleStateName(module.state)}};
    if (module.state == ModuleState::PartlyWritten) record["bytesWritten"] = module.bytesWritten;
    record["event"] = event;
    return record;
}

// Fields are copied by hand, here and in ModuleOutcomeOf, so a new field has to be added to both
// or it is lost on the way.
HistoryModule HistoryModuleOf(const ModuleOutcome& module) {
    HistoryModule item;
    item.module = module.module;
    item.planned = module.planned;
    item.before = module.before;
    item.after = module.after;
    item.afterError = module.afterError;
    item.checked = module.checked;
    item.state = module.state;
    item.stateKnown = true;
    item.bytesWritten = module.bytesWritten;
    item.bytesTotal = module.bytesTotal;
    item.error = module.error;
    item.sha256 = module.sha256;
    item.rollback = module.rollback;
    return item;
}

// The slot is filled with the module's name. stateKnown is not carried over, so a caller to whom
// it matters has to check it before converting.
ModuleOutcome ModuleOutcomeOf(const HistoryModule& module) {
    ModuleOutcome account;
    account.module = module.module;
    account.slot = module.module;
    account.checked = module.checked;
    account.planned = module.planned;
    account.before = module.before;
    account.after = module.after;
    account.afterError = module.afterError;
    account.state = module.state;
    account.bytesWritten = module.bytesWritten;
    account.bytesTotal = module.bytesTotal;
    account.error = module.error;
    account.sha256 = module.sha256;
    account.rollback = module.rollback;
    return account;
}

// With a bench folder the account's own file there is used; the shared history.jsonl beside it is
// read by HistoryJournalFiles but never returned here. The result may be empty, which
// AppendHistoryRecord reports.
std::string UpdateHistoryPath() {
    if (const std::string bench = BenchStateFolder(); !bench.empty())
        return bench + "/" + kAccountJournalPrefix + AccountFileTag() + kJournalSuffix;
    return UserStateFile("kpxconfig/history.jsonl");
}

std::vector<HistoryJournalFile> HistoryJournalFiles() {
    const std::string bench = BenchStateFolder();
    if (bench.empty()) {
        const std::string own = UserStateFile("kpxconfig/history.jsonl");
        if (own.empty()) return {};
        return {{own, false}};
    }
    std::vector<HistoryJournalFile> files{{bench + "/" + kSharedJournal, true}};
    std::vector<std::string> names;
    std::vector<FolderEntry> entries;
    ListFolder(bench, entries);
    for (const FolderEntry& entry : entries) {
        // A link or a FIFO by a journal's name is named and refused when read.
        if (entry.folder) continue;
        const std::string& name = entry.name;
        // Each sizeof counts a closing null, so the bound is 9 + 7 - 2 = 14, the length of
        // history-.jsonl. A name must be longer, so at least one character stands between prefix
        // and suffix.
        if (name.size() > sizeof kAccountJournalPrefix + sizeof kJournalSuffix - 2 &&
            name.starts_with(kAccountJournalPrefix) && name.ends_with(kJournalSuffix))
            names.push_back(name);
    }
    // The order of the files decides ties in the merge, so it must not depend on how the folder is
    // listed.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) files.push_back({bench + "/" + name, false});
    return files;
}

nlohmann::ordered_json HistoryStartRecord(const HistoryEntry& entry) {
    nlohmann::ordered_json record = Common(entry, kStartRecord);
    record["modules"] = PlannedModules(entry.modules);
    record["rolesBefore"] = entry.rolesBefore;
    return record;
}

// The end line repeats what identifies the update, because reading it replaces the start's entry
// and has to work when the start is lost. A key also present in the result takes the result's
// value and keeps its place.
nlohmann::ordered_json HistoryEndRecord(const HistoryEntry& entry) {
    nlohmann::ordered_json record{{"record", kEndRecord}, {"id", entry.id},     {"start", entry.start},
                                  {"end", entry.end},     {"host", entry.host}, {"user", entry.user},
                                  {"program", entry.program}};
    const nlohmann::ordered_json result = ResultRecord(entry);
    for (const auto& [key, value] : result.items()) record[key] = value;
    return record;
}

bool AppendHistoryRecord(const std::string& path, const nlohmann::ordered_json& record, std::string& error) {
    if (path.empty()) {
        error = "no folder for the update history (XDG_STATE_HOME or HOME names no existing folder on Linux, no "
                "LOCALAPPDATA on Windows); it cannot be kept";
        return false;
    }
    // With indent -1 the record is one line, and line breaks inside texts are escaped, so the
    // added newline is the only one. Text that is not UTF-8 is replaced, since dump would
    // otherwise throw.
    const std::string line = record.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
    return BenchStateFolder().empty() ? AppendLineToPrivateFile(path, line, error)
                                      : AppendLineToSharedFile(path, line, error);
}

namespace {

// The updates of one journal's text; from: where text starts in the file.
// Each entry's lastOffset is where its last line ends in the file.
struct JournalText {
    std::string_view text;
    uint64_t from = 0;
    bool startsInLine = false;  // text begins inside a line (a tail): its first line is not whole
};

void ApplyState(HistoryEntry& entry, const nlohmann::ordered_json& record) {
    entry.stateLines = true;
    ModuleState state = ModuleState::NotStarted;
    if (!ModuleStateFromName(RecordText(record, "state"), state)) return;
    const std::string name = RecordText(record, "module");
    for (HistoryModule& module : entry.modules) {
        if (module.module != name) continue;
        module.state = state;
        module.stateKnown = true;
        // Only a partly written module takes the count from the line. Not started and erased mean
        // 0; in the other states the row's total counts as written.
        module.bytesWritten = state == ModuleState::PartlyWritten ? RecordCount(record, "bytesWritten") : 0;
        if (state != ModuleState::PartlyWritten && state != ModuleState::NotStarted && state != ModuleState::Erased)
            module.bytesWritten = module.bytesTotal;
    }
}

// Replays the lines in order. The first start of an id creates the entry, state lines change it
// until it has ended, and an end replaces it. consumed becomes the offset after the last whole
// line, which the cursor keeps, so a line still being written is read again next time.
std::vector<HistoryEntry> EntriesOfText(const JournalText& journal, HistoryReading& read, uint64_t& consumed) {
    std::vector<HistoryEntry> entries;
    std::map<std::string, size_t> started;  // id -> index in entries
    std::string_view text = journal.text;
    uint64_t at = journal.from;
    consumed = journal.from;
    if (journal.startsInLine) {
        // From the first whole line of the tail on.
        const size_t first = text.find('\n');
        // Text beginning at 1000 with its first newline at index 29 skips 30 bytes, so at becomes
        // 1030, where the first whole line starts.
        const size_t skip = first == std::string_view::npos ? text.size() : first + 1;
        text.remove_prefix(skip);
        at += skip;
        consumed = at;
    }
    while (!text.empty()) {
        const size_t newline = text.find('\n');
        // A last line without its end may still be being written, or be
        // torn: damage either way, never a record, and not consumed.
        const bool whole = newline != std::string_view::npos;
        const std::string_view line = text.substr(0, whole ? newline : text.size());
        const size_t length = whole ? newline + 1 : text.size();
        text.remove_prefix(length);
        at += length;
        // Damaged and empty lines count as consumed too if they are whole, so they do not hold the
        // position back.
        if (whole) consumed = at;
        if (line.empty()) continue;
        if (!whole || line.size() > kHistoryLineMaxBytes) {
            ++read.damagedLines;
            continue;
        }
        const nlohmann::ordered_json record = nlohmann::ordered_json::parse(line, nullptr, false);
        if (record.is_discarded() || !HistoryRecordFits(record)) {
            ++read.damagedLines;
            continue;
        }
        const std::string kind = RecordText(record, "record");
        const std::string id = RecordText(record, "id");
        if (id.empty() || (kind != kStartRecord && kind != kEndRecord && kind != kStateRecord)) {
            ++read.damagedLines;
            continue;
        }
        const auto found = started.find(id);
        size_t index = 0;
        if (kind == kStartRecord) {
            // A repeated start changes nothing, not even lastOffset, so a cursor does not take it
            // for news.
            if (found != started.end()) continue;
            index = started[id] = entries.size();
            entries.push_back(HistoryEntryOfRecord(record));
            entries[index].lastTime = entries[index].start;
        } else if (kind == kStateRecord) {
            // Its start was lost (the journal's tail): nothing to change.
            if (found == started.end()) continue;
            index = found->second;
            if (entries[index].Finished()) continue;
            ApplyState(entries[index], record);
            if (const std::string time = RecordText(record, "t"); !time.empty()) entries[index].lastTime = time;
        } else {
            // A start lost (the journal's tail) leaves the end, which says it all.
            index = found != started.end() ? found->second : (started[id] = entries.size());
            // The index equals the size only for an id not seen before; the empty entry is added
            // so that the lines below work for both cases.
            if (index == entries.size()) entries.emplace_back();
            // The start's pid is saved because the whole entry is replaced, and put back if the
            // end line has none. A second end for the same id replaces the first in the same way.
            const int64_t pid = entries[index].pid;
            entries[index] = HistoryEntryOfRecord(record);
            if (entries[index].pid == 0) entries[index].pid = pid;
            entries[index].lastTime = entries[index].end;
        }
        // Reached only by lines that were taken; the ones skipped above leave the offset as it
        // was.
        entries[index].lastOffset = at;
    }
    // Updates started A, B and ended B, A come out as B, A. ReadHistoryFiles needs this order, as
    // its merge looks only at the front entry of each file.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const HistoryEntry& a, const HistoryEntry& b) { return a.lastOffset < b.lastOffset; });
    return entries;
}

// Whether an update that has not ended is running now: the process that
// started it lives on this host and the instrument's lock is held. A
// process id alone could be a new process's; a lock alone could be the
// wizard's that merely shows the instrument.
bool StillRunning(const HistoryEntry& entry) {
    // A pid means something only on the host that gave it, so another host's update is never
    // called running here. Without a serial there is no lock to ask about.
    if (entry.pid <= 0 || entry.serial.empty() || entry.host != HostName() || !ProcessRunning(entry.pid))
        return false;
    // The probe tries to take the lock itself: getting it means that no one else held it.
    const CAutoLock probe(entry.serial);
    return !probe.Held();
}

std::string FileName(const std::string& path) { return Utf8Path(FileSystemPath(path).filename()); }

void AddProblem(HistoryReading& read, const std::string& path, const std::string& reason) {
    read.problem += (read.problem.empty() ? "" : "; ") + path + " " + reason;
}

}  // namespace

// Only replays the text: the journal name, lastLine and the running or unfinished outcome are set
// by ReadHistoryFiles, not here.
std::vector<HistoryEntry> HistoryOfText(std::string_view text, HistoryReading* reading) {
    HistoryReading local;
    uint64_t consumed = 0;
    return EntriesOfText({text, 0, false}, reading ? *reading : local, consumed);
}

// A file that cannot be read or is refused is named in the problem text, unless it is merely
// missing, and the others are still read. Such a file gets no position, so a cursor made from this
// reading treats all of it as new once it can be read.
std::vector<HistoryEntry> ReadHistoryFiles(const std::vector<HistoryJournalFile>& files, uint64_t tailBytes,
                                           HistoryReading* reading) {
    HistoryReading local;
    HistoryReading& read = reading ? *reading : local;
    std::vector<std::vector<HistoryEntry>> perFile;
    for (const HistoryJournalFile& file : files) {
        if (file.path.empty()) continue;
        JournalFileText content;
        std::string reason;
        bool missing = false;
        if (!ReadJournalFile(file.path, tailBytes, content, reason, missing)) {
            if (!missing) AddProblem(read, file.path, reason);
            continue;
        }
        // An account's own file that others may write could hold their
        // lines in its owner's name.
        if (!file.shared && content.othersMayWrite) {
            AddProblem(read, file.path, "can be written by other accounts; refused");
            continue;
        }
        if (content.from > 0) read.onlyTail = true;
        uint64_t consumed = 0;
        std::vector<HistoryEntry> entries = EntriesOfText({content.text, content.from, content.from > 0}, read, consumed);
        const std::string name = FileName(file.path);
        for (HistoryEntry& entry : entries) {
            entry.journal = name;
            // In an account's own file the file's owner counts, whatever user the line names; in
            // the shared file the line's user is kept.
            if (!file.shared) entry.user = content.owner;
        }
        read.positions.push_back({name, content.identity, consumed});
        perFile.push_back(std::move(entries));
    }
    // Merged in the order of the times their last lines were written; the
    // order within a file is the order of its lines.
    std::vector<HistoryEntry> merged;
    // next holds the front of each file's list. Times 10:00 and 10:20 in one file and 10:05 in
    // another come out as 10:00, 10:05, 10:20, and equal times go to the earlier file. Times are
    // compared as text, so they must be written in a form that sorts as time does.
    std::vector<size_t> next(perFile.size(), 0);
    for (;;) {
        size_t pick = perFile.size();
        for (size_t file = 0; file < perFile.size(); ++file) {
            if (next[file] >= perFile[file].size()) continue;
            if (pick == perFile.size() ||
                perFile[file][next[file]].lastTime < perFile[pick][next[pick]].lastTime)
                pick = file;
        }
        if (pick == perFile.size()) break;
        // The index moves on with the entry, since one moved from must not be looked at again.
        // lastLine counts from 1 and is what HistorySince compares.
        merged.push_back(std::move(perFile[pick][next[pick]++]));
        merged.back().lastLine = merged.size();
    }
    for (HistoryEntry& entry : merged)
        if (!entry.Finished()) entry.outcome = StillRunning(entry) ? kOutcomeRunning : kOutcomeUnfinished;
    return merged;
}

std::vector<HistoryEntry> ReadHistory(const std::string& path, uint64_t tailBytes, HistoryReading* reading) {
    return ReadHistoryFiles({{path, false}}, tailBytes, reading);
}

std::vector<HistoryEntry> ReadUpdateHistory(uint64_t tailBytes, HistoryReading* reading) {
    return ReadHistoryFiles(HistoryJournalFiles(), tailBytes, reading);
}

// Goes by lastLine, the place of an update in the merged order, not by its start: with a, b, c at
// 1, 2, 3, the id a gives b and c. An unknown id, such as one cut off by the tail, gives false and
// an empty list, which differs from true with nothing newer.
bool HistorySince(const std::vector<HistoryEntry>& history, const std::string& id, std::vector<HistoryEntry>& newer) {
    newer.clear();
    const auto seen = std::find_if(history.begin(), history.end(),
                                   [&id](const HistoryEntry& entry) { return entry.id == id; });
    if (seen == history.end()) return false;
    for (const HistoryEntry& entry : history)
        if (entry.lastLine > seen->lastLine) newer.push_back(entry);
    std::stable_sort(newer.begin(), newer.end(),
                     [](const HistoryEntry& a, const HistoryEntry& b) { return a.lastLine < b.lastLine; });
    return true;
}

// The newest update of the serial decides: an older unfinished one is ignored once a later one has
// ended or is running. last is written only when true is returned.
bool LastUpdateUnfinished(const std::vector<HistoryEntry>& history, const std::string& serial, HistoryEntry& last) {
    for (auto entry = history.rbegin(); entry != history.rend(); ++entry) {
        if (entry->serial != serial) continue;
        if (entry->Finished() || entry->outcome == kOutcomeRunning) return false;
        last = *entry;
        return true;
    }
    return false;
}

bool LastMainPackageLeftBroken(const std::vector<HistoryEntry>& history, const std::string& serial,
                               HistoryEntry& last) {
    for (auto entry = history.rbegin(); entry != history.rend(); ++entry) {
        if (entry->serial != serial) continue;
        for (const HistoryModule& module : entry->modules) {
            if (module.module != "MC" || !module.checked) continue;
            // An update that never ended may have been anywhere in the package.
            const bool broken = entry->end.empty() || (module.stateKnown && (module.state == ModuleState::Erased ||
                                                                             module.state == ModuleState::PartlyWritten));
            // An ended update whose module state was not recognised is not called broken. An entry
            // without rolesBefore gives false even when broken, so a caller that gets true can
            // count on roles being there.
            if (!broken || entry->rolesBefore.empty()) return false;
            last = *entry;
            return true;
        }
        return false;
    }
    return false;
}
