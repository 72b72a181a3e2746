#include "engine/history_journal.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>

#include "base/append_file.h"
#include "base/bench_folders.h"
#include "base/diagnostic_file.h"
#include "base/file_access.h"
#include "base/format.h"
#include "base/user_state_folder.h"
#include "engine/result_record.h"

namespace {

constexpr char kStartRecord[] = "start";
constexpr char kEndRecord[] = "end";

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

nlohmann::ordered_json Common(const HistoryEntry& entry, const char* record) {
    return {{"record", record},     {"id", entry.id},           {"start", entry.start}, {"host", entry.host},
            {"user", entry.user},   {"program", entry.program}, {"label", entry.label}, {"serial", entry.serial},
            {"model", entry.model}, {"port", entry.port}};
}

std::string RecordText(const nlohmann::ordered_json& object, const char* key) {
    const auto found = object.find(key);
    return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

std::vector<uint32_t> RecordRoles(const nlohmann::ordered_json& object, const char* key) {
    std::vector<uint32_t> roles;
    const auto found = object.find(key);
    if (found == object.end() || !found->is_array()) return roles;
    for (const auto& code : *found)
        if (code.is_number_unsigned()) roles.push_back(code.get<uint32_t>());
    return roles;
}

}  // namespace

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
    if (const auto modules = record.find("modules"); modules != record.end() && modules->is_array()) {
        for (const auto& item : *modules) {
            if (!item.is_object()) continue;
            HistoryModule module;
            module.module = RecordText(item, "module");
            module.planned = RecordText(item, "planned");
            module.before = RecordText(item, "before");
            module.after = RecordText(item, "after");
            module.afterError = RecordText(item, "afterError");
            module.checked = item.value("checked", false);
            module.stateKnown = ModuleStateFromName(RecordText(item, "state"), module.state);
            module.error = RecordText(item, "error");
            if (const auto rollback = item.find("rollback"); rollback != item.end() && rollback->is_boolean())
                module.rollback = rollback->get<bool>();
            if (const auto n = item.find("bytesWritten"); n != item.end() && n->is_number_unsigned())
                module.bytesWritten = n->get<uint32_t>();
            if (const auto n = item.find("bytesTotal"); n != item.end() && n->is_number_unsigned())
                module.bytesTotal = n->get<uint32_t>();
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
    return entry;
}

namespace {

HistoryEntry EntryOf(const nlohmann::ordered_json& record) { return HistoryEntryOfRecord(record); }

}  // namespace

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
    item.rollback = module.rollback;
    return item;
}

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
    account.rollback = module.rollback;
    return account;
}

std::string UpdateHistoryPath() {
    if (const std::string bench = BenchStateFolder(); !bench.empty()) return bench + "/history.jsonl";
    return UserStateFile("kpxconfig/history.jsonl");
}

nlohmann::ordered_json HistoryStartRecord(const HistoryEntry& entry) {
    nlohmann::ordered_json record = Common(entry, kStartRecord);
    record["modules"] = PlannedModules(entry.modules);
    record["rolesBefore"] = entry.rolesBefore;
    return record;
}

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
    const std::string line = record.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
    return BenchStateFolder().empty() ? AppendLineToPrivateFile(path, line, error)
                                      : AppendLineToSharedFile(path, line, error);
}

std::vector<HistoryEntry> ReadHistory(const std::string& path, uint64_t tailBytes, HistoryReading* reading) {
    HistoryReading local;
    HistoryReading& read = reading ? *reading : local;
    std::vector<HistoryEntry> entries;
    std::map<std::string, size_t> started;  // id -> index in entries
    const std::filesystem::path file = FileSystemPath(path);
    std::error_code error;
    if (path.empty() || !std::filesystem::exists(file, error)) return entries;
    if (std::string reason; !CheckDiagnosticInput(path, reason)) {
        read.problem = reason;
        return entries;
    }
    const uint64_t size = std::filesystem::file_size(file, error);
    std::ifstream in(file, std::ios::binary);
    if (!error && size > tailBytes) {
        // From the first whole line of the tail on.
        in.seekg(static_cast<std::streamoff>(size - tailBytes));
        std::string partial;
        std::getline(in, partial);
        read.onlyTail = true;
    }
    std::string line;
    size_t lineNumber = 0;
    while (std::getline(in, line)) {
        ++lineNumber;
        if (line.empty()) continue;
        const nlohmann::ordered_json record = nlohmann::ordered_json::parse(line, nullptr, false);
        if (record.is_discarded() || !record.is_object()) {
            ++read.damagedLines;
            continue;
        }
        const std::string kind = RecordText(record, "record");
        const std::string id = RecordText(record, "id");
        if (id.empty() || (kind != kStartRecord && kind != kEndRecord)) {
            ++read.damagedLines;
            continue;
        }
        const auto found = started.find(id);
        if (kind == kStartRecord) {
            if (found != started.end()) continue;
            started[id] = entries.size();
            entries.push_back(EntryOf(record));
        } else if (found != started.end()) {
            entries[found->second] = EntryOf(record);
        } else {
            // Its start was lost (the journal trimmed): the end says it all.
            started[id] = entries.size();
            entries.push_back(EntryOf(record));
        }
        entries[started[id]].lastLine = lineNumber;
    }
    return entries;
}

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

bool LastUpdateUnfinished(const std::vector<HistoryEntry>& history, const std::string& serial, HistoryEntry& last) {
    for (auto entry = history.rbegin(); entry != history.rend(); ++entry) {
        if (entry->serial != serial) continue;
        if (!entry->end.empty()) return false;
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
            if (!broken || entry->rolesBefore.empty()) return false;
            last = *entry;
            return true;
        }
        return false;
    }
    return false;
}
