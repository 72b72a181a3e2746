// kpxupdate history: every update this user ran, from the journal, the ones
// that never ended included.

#include <cstdio>
#include <string>
#include <vector>

#include "cli/cli_output.h"
#include "cli/commands.h"
#include "cli/exit_status.h"
#include "cli/history_journal.h"
#include "cli/upper_case.h"

namespace {

constexpr char kUnfinished[] = "did not finish";

bool Wanted(const HistoryEntry& entry, const CliOptions& options) {
    if (options.devices.empty()) return true;
    const std::string& wanted = options.devices.front();
    return wanted == entry.label || (!entry.serial.empty() && UpperCase(wanted) == entry.serial);
}

// "UX 2.2.0 -> 2.3.0, MC 0.21.105 -> 0.21.106": the modules the job was to
// program; before the job ended, what they read before it.
std::string ModulesText(const HistoryEntry& entry) {
    std::string text;
    for (const HistoryModule& module : entry.modules) {
        if (!module.checked) continue;
        text += (text.empty() ? "" : ", ") + module.module + " " + module.before;
        if (!entry.end.empty()) text += " -> " + module.after;
    }
    return text.empty() ? "-" : text;
}

}  // namespace

int RunHistory(const CliOptions& options) {
    const std::string path = UpdateHistoryPath();
    std::vector<std::vector<std::string>> rows;
    for (const HistoryEntry& entry : ReadHistory(path)) {
        if (!Wanted(entry, options)) continue;
        const bool finished = !entry.end.empty();
        if (options.json) {
            JsonLine line = HistoryEndRecord(entry);
            line.erase("record");
            line["type"] = "update";
            line["finished"] = finished;
            // "type" first, as on every line.
            JsonLine ordered{{"type", "update"}};
            for (auto& [key, value] : line.items())
                if (key != "type") ordered[key] = value;
            EmitJsonLine(ordered);
            continue;
        }
        rows.push_back({entry.start, entry.serial, entry.port.empty() ? "-" : entry.port, entry.model,
                        finished ? entry.outcome : kUnfinished, ModulesText(entry)});
    }
    if (!options.json) {
        if (rows.empty())
            std::printf("No updates recorded%s.\n", path.empty() ? "" : (" in " + path).c_str());
        else
            std::fputs(FormatTable({"start", "serial", "port", "model", "outcome", "modules"}, rows).c_str(), stdout);
    }
    return kExitSuccess;
}
