// kpxupdate history: every update in the journal (the bench's, or this
// user's), the ones that never ended included; --since for a collector.

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "base/format.h"
#include "base/printable_text.h"
#include "cli/cli_output.h"
#include "cli/commands.h"
#include "cli/exit_status.h"
#include "cli/upper_case.h"
#include "engine/history_journal.h"
#include "engine/result_record.h"
#include "session/job_outcome.h"

namespace {

constexpr char kUnfinished[] = "did not finish";

bool Wanted(const HistoryEntry& entry, const CliOptions& options) {
    if (options.devices.empty()) return true;
    const std::string& wanted = options.devices.front();
    return wanted == entry.label || (!entry.serial.empty() && UpperCase(wanted) == entry.serial);
}

// What the job's account says of a module: "running 2.3.0", "reads 2.2.0;
// written, runs after a power cycle", "failed: ...; flash partly written".
std::string AccountText(const HistoryModule& module) {
    if (!module.stateKnown) return module.after.empty() ? "unknown" : module.after;
    return ModuleAccountText(ModuleOutcomeOf(module));
}

// "UX 2.2.0 -> running 2.3.0, MC 0.21.105 -> ...": the modules the job was
// to program; before the job ended, what they read before it.
std::string ModulesText(const HistoryEntry& entry) {
    std::string text;
    for (const HistoryModule& module : entry.modules) {
        if (!module.checked) continue;
        text += (text.empty() ? "" : ", ") + module.module + " " + module.before;
        if (!entry.end.empty()) text += " -> " + AccountText(module);
    }
    return text.empty() ? "-" : text;
}

// The table's outcome column: the result record's word; the reason is in
// the modules' account beside it (and whole in --json), so no row is as
// wide as the longest message. Journals of older programs hold the
// completion line instead.
std::string OutcomeWord(const std::string& outcome) {
    if (outcome.starts_with("SUCCESS")) return "success";
    if (outcome.starts_with("FAILURE")) return "failure";
    return outcome.empty() ? "-" : outcome;
}

// The journal is a file anybody may have edited: what it holds is shown,
// never sent to the terminal as control sequences.
std::string Printable(const std::string& text) { return PrintableText(text); }

}  // namespace

// How much of the journal history shows: the newest updates of any journal
// a person would read, without reading one grown without bound whole.
constexpr uint64_t kHistoryShownBytes = 64u << 20;

int RunHistory(const CliOptions& options) {
    const std::string path = UpdateHistoryPath();
    std::vector<std::vector<std::string>> rows;
    HistoryReading reading;
    std::vector<HistoryEntry> history = ReadHistory(path, kHistoryShownBytes, &reading);
    if (!reading.problem.empty()) PrintWarning("the update history " + path + " " + reading.problem + "; not read");
    if (reading.damagedLines > 0)
        PrintWarning(Format("%zu line(s) of the update history %s are not records; passed over",
                            reading.damagedLines, path.c_str()));
    if (reading.onlyTail)
        PrintWarning(Format("the update history %s is longer than %llu MiB; only its newest updates are shown",
                            path.c_str(), static_cast<unsigned long long>(kHistoryShownBytes >> 20)));
    // In the order each update's last line was written, so that the last
    // one shown is where a collector's next --since starts.
    std::stable_sort(history.begin(), history.end(),
                     [](const HistoryEntry& a, const HistoryEntry& b) { return a.lastLine < b.lastLine; });
    if (!options.since.empty()) {
        std::vector<HistoryEntry> newer;
        // An id the journal does not hold (mistyped, or trimmed away): all of
        // it, for a collector had rather see a record twice than lose one.
        if (HistorySince(history, options.since, newer))
            history = std::move(newer);
        else
            PrintWarning("no update with the id " + options.since + " in the update history; all of it is shown");
    }
    for (const HistoryEntry& entry : history) {
        if (!Wanted(entry, options)) continue;
        const bool finished = !entry.end.empty();
        if (options.json) {
            // The update's result record, and where and when it ran.
            JsonLine line = ResultRecord(entry);
            line["start"] = entry.start;
            line["end"] = entry.end;
            line["host"] = entry.host;
            line["user"] = entry.user;
            line["program"] = entry.program;
            line["finished"] = finished;
            EmitJsonLine(line);
            continue;
        }
        rows.push_back({Printable(entry.start), Printable(entry.serial), entry.port.empty() ? "-" : Printable(entry.port),
                        Printable(entry.model), finished ? Printable(OutcomeWord(entry.outcome)) : kUnfinished,
                        Printable(ModulesText(entry))});
    }
    if (!options.json) {
        if (rows.empty())
            std::printf("No updates recorded%s.\n", path.empty() ? "" : (" in " + path).c_str());
        else
            std::fputs(FormatTable({"start", "serial", "port", "model", "outcome", "modules"}, rows).c_str(), stdout);
    }
    return kExitSuccess;
}
