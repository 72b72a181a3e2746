// kpxupdate history: every update in the journal (the bench's, or this
// user's), the running and unfinished ones included; --since CURSOR for a
// collector, whose --json output always ends with the next cursor.

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "base/format.h"
#include "base/printable_text.h"
#include "cli/terminal/cli_output.h"
#include "cli/commands/commands.h"
#include "cli/terminal/exit_status.h"
#include "cli/terminal/upper_case.h"
#include "engine/history_cursor.h"
#include "engine/history_journal.h"
#include "engine/result_record.h"
#include "session/job_outcome.h"

namespace {

constexpr char kUnfinished[] = "did not finish";
constexpr char kRunning[] = "running";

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
// to program; of an update that has not ended, the states its lines gave.
std::string ModulesText(const HistoryEntry& entry) {
    std::string text;
    for (const HistoryModule& module : entry.modules) {
        if (!module.checked) continue;
        text += (text.empty() ? "" : ", ") + module.module + " " + module.before;
        if (entry.Finished())
            text += " -> " + AccountText(module);
        else if (module.stateKnown)
            text += " -> " + std::string(ModuleStateName(module.state));
        else if (!entry.stateLines)
            text += " -> unknown";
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

std::string OutcomeColumn(const HistoryEntry& entry) {
    if (entry.Finished()) return OutcomeWord(entry.outcome);
    return entry.outcome == kOutcomeRunning ? kRunning : kUnfinished;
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
    std::vector<HistoryEntry> history = ReadUpdateHistory(kHistoryShownBytes, &reading);
    if (!reading.problem.empty()) PrintWarning("the update history: " + Printable(reading.problem) + "; not read");
    if (reading.damagedLines > 0)
        PrintWarning(Format("%zu line(s) of the update history are not records of its form; passed over",
                            reading.damagedLines));
    if (reading.onlyTail)
        PrintWarning(Format("the update history is longer than %llu MiB; only its newest updates are shown",
                            static_cast<unsigned long long>(kHistoryShownBytes >> 20)));
    if (!options.since.empty()) {
        HistoryCursor cursor;
        std::vector<HistoryEntry> newer;
        if (DecodeHistoryCursor(options.since, cursor)) {
            history = HistoryAfterCursor(history, reading, cursor);
        } else if (HistorySince(history, options.since, newer)) {
            // An update's id, as collectors before the cursor kept it.
            history = std::move(newer);
        } else {
            // An id the journal does not hold (mistyped, or trimmed away):
            // all of it, for a collector had rather see a record twice than
            // lose one.
            PrintWarning("no update with the id " + Printable(options.since) +
                         " in the update history; all of it is shown");
        }
    }
    std::vector<HistoryEntry> shown;
    for (const HistoryEntry& entry : history) {
        if (!Wanted(entry, options)) continue;
        shown.push_back(entry);
        if (options.json) {
            // The update's result record, and where and when it ran.
            JsonLine line = ResultRecord(entry);
            line["start"] = entry.start;
            line["end"] = entry.end;
            line["host"] = entry.host;
            line["user"] = entry.user;
            line["program"] = entry.program;
            line["finished"] = entry.Finished();
            EmitJsonLine(line);
            continue;
        }
        rows.push_back({Printable(entry.start), Printable(entry.serial), entry.port.empty() ? "-" : Printable(entry.port),
                        Printable(entry.model), Printable(OutcomeColumn(entry)), Printable(ModulesText(entry))});
    }
    if (options.json) {
        // Always last: where the next collection starts.
        EmitJsonLine({{"type", "cursor"}, {"cursor", EncodeHistoryCursor(CursorAfter(reading, shown))}});
    } else if (rows.empty()) {
        std::printf("No updates recorded%s.\n", path.empty() ? "" : (" in " + Printable(path)).c_str());
    } else {
        std::fputs(FormatTable({"start", "serial", "port", "model", "outcome", "modules"}, rows).c_str(), stdout);
    }
    return kExitSuccess;
}
