/*
 * Turns a job's account or a history entry into the JSON result record, and maps outcomes to their
 * words and back. HistoryEntryOf flattens a JobOutcome into a HistoryEntry, and ResultRecord makes
 * the JSON from an entry, whether fresh, read from a journal or filled in by
 * ResultRecordWithoutJob. Since an entry holds its outcome as text, ResultRecord has to read the
 * word back before it can judge it. For an update that has not ended it corrects the module states
 * and the changed flag on copies, leaving the entry as it was.
 */
#include "engine/result_record.h"

#include "base/account.h"
#include "devicelink/instrument.h"
#include "engine/update_journal.h"
#include "firmware/program_resources.h"
#include "session/job_outcome.h"

namespace {

struct OutcomeName {
    ResultOutcome outcome;
    const char* name;
};

// Serves both directions. An outcome without a row here would be written as "failure", and its
// word would not be recognised when read back.
constexpr OutcomeName kOutcomeNames[] = {
    {ResultOutcome::Success, "success"},        {ResultOutcome::UpToDate, "up-to-date"},
    {ResultOutcome::Failure, "failure"},        {ResultOutcome::Stopped, "stopped"},
    {ResultOutcome::PassedOver, "passed-over"}, {ResultOutcome::Absent, "absent"},
    {ResultOutcome::Running, kOutcomeRunning},  {ResultOutcome::Unfinished, kOutcomeUnfinished},
};

nlohmann::ordered_json ModulesOf(const std::vector<HistoryModule>& modules) {
    // Made an array explicitly, so that no modules gives [] and not null.
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const HistoryModule& module : modules) {
        nlohmann::ordered_json item{{"module", module.module},   {"checked", module.checked},
                                    {"planned", module.planned}, {"before", module.before},
                                    {"after", module.after},     {"state", ModuleStateName(module.state)}};
        if (!module.afterError.empty()) item["afterError"] = module.afterError;
        // Only a partly written module carries byte counts, and the other optional fields are left
        // out when they have nothing to tell; a reader must expect them to be missing.
        if (module.state == ModuleState::PartlyWritten) {
            item["bytesWritten"] = module.bytesWritten;
            item["bytesTotal"] = module.bytesTotal;
        }
        if (!module.error.empty()) item["error"] = module.error;
        // What went to the flash, so a site can tell which bytes it holds.
        if (module.state != ModuleState::NotStarted && !module.sha256.empty()) item["sha256"] = module.sha256;
        if (module.rollback) item["rollback"] = true;
        list.push_back(item);
    }
    return list;
}

}  // namespace

const char* ResultOutcomeName(ResultOutcome outcome) {
    for (const OutcomeName& entry : kOutcomeNames)
        if (entry.outcome == outcome) return entry.name;
    return "failure";
}

// The match is exact, case included. An unknown name leaves outcome untouched, which ResultRecord
// relies on to keep its preset Failure.
bool ResultOutcomeFromName(std::string_view name, ResultOutcome& outcome) {
    for (const OutcomeName& entry : kOutcomeNames)
        if (name == entry.name) {
            outcome = entry.outcome;
            return true;
        }
    return false;
}

bool ResultOutcomeGood(ResultOutcome outcome) {
    return outcome == ResultOutcome::Success || outcome == ResultOutcome::UpToDate;
}

ResultOutcome ResultOutcomeOf(const JobOutcome& outcome) {
    switch (outcome.result) {
        // Changed() matters only for a success: a job stopped after writing some modules is still
        // reported as stopped.
        case JobResult::Success: return outcome.Changed() ? ResultOutcome::Success : ResultOutcome::UpToDate;
        case JobResult::Stopped: return ResultOutcome::Stopped;
        case JobResult::Failure: break;
    }
    return ResultOutcome::Failure;
}

HistoryEntry HistoryEntryOf(const Instrument& instrument, const JobOutcome& account, const std::string& program) {
    HistoryEntry entry;
    entry.id = account.historyId;
    entry.start = account.historyStart;
    entry.host = HostName();
    entry.user = AccountName();
    entry.program = program;
    entry.label = instrument.Label();
    entry.serial = instrument.serial;
    entry.model = instrument.model;
    entry.port = instrument.port;
    for (const ModuleOutcome& module : account.modules) entry.modules.push_back(HistoryModuleOf(module));
    for (const RoleCode code : account.rolesBefore) entry.rolesBefore.push_back(static_cast<uint32_t>(code));
    for (const RoleCode code : account.rolesAfter) entry.rolesAfter.push_back(static_cast<uint32_t>(code));
    // ResultOutcomeOf never yields Running or Unfinished, so ResultRecord takes the states of an
    // entry made here as they stand.
    entry.outcome = ResultOutcomeName(ResultOutcomeOf(account));
    entry.error = account.error;
    entry.changed = account.Changed();
    entry.seconds = account.seconds;
    entry.release = ImageStoreRelease();
    return entry;
}

nlohmann::ordered_json ResultRecord(const HistoryEntry& entry) {
    // An entry read from a journal may come from a program older than the
    // record; its outcome is then whatever that program wrote.
    ResultOutcome outcome = ResultOutcome::Failure;
    // Only a word the table does not know gets here. One starting with "SUCCESS" is split by the
    // changed flag, so with changed false it becomes up-to-date; any other unknown word stays a
    // failure.
    if (!ResultOutcomeFromName(entry.outcome, outcome) && entry.outcome.starts_with("SUCCESS"))
        outcome = entry.changed ? ResultOutcome::Success : ResultOutcome::UpToDate;
    std::string error = entry.error;
    bool changed = entry.changed;
    std::vector<HistoryModule> modules = entry.modules;
    // An empty outcome means no end was recorded. It has to be tested by itself, because the
    // lookup above leaves it as Failure.
    const bool open = entry.outcome.empty() || outcome == ResultOutcome::Running ||
                      outcome == ResultOutcome::Unfinished;
    if (open) {
        if (entry.outcome.empty()) outcome = ResultOutcome::Unfinished;
        // A running update keeps its empty error, and an error already recorded is not replaced.
        if (error.empty() && outcome == ResultOutcome::Unfinished) error = "the update did not finish";
        // Its state lines tell what each module holds; a journal without
        // them (an older program's) cannot tell a module it never reached
        // from one it left half written, and never calls it untouched.
        changed = false;
        for (HistoryModule& module : modules) {
            // Applies only to checked modules whose state is not known. With three checked
            // modules, no state lines and one state known, the other two become partly written.
            if (!entry.stateLines && module.checked && !module.stateKnown) module.state = ModuleState::PartlyWritten;
            // One module past NotStarted is enough to make the record say changed; the entry's own
            // flag is not used for an open update.
            if (module.state != ModuleState::NotStarted) changed = true;
        }
    }
    // Every field is present even when empty, in the order written here. The outcome goes out as
    // the table's word, so an older "SUCCESS" text is printed as "success" or "up-to-date".
    return {{"type", "result"},
            {"schema", kResultSchemaVersion},
            {"serial", entry.serial},
            {"model", entry.model},
            {"port", entry.port},
            {"label", entry.label},
            {"outcome", ResultOutcomeName(outcome)},
            {"error", error},
            {"changed", changed},
            {"modules", ModulesOf(modules)},
            {"rolesBefore", entry.rolesBefore},
            {"rolesAfter", entry.rolesAfter},
            {"historyId", entry.id},
            {"seconds", entry.seconds},
            {"release", entry.release}};
}

nlohmann::ordered_json ResultRecordWithoutJob(const Instrument& instrument, ResultOutcome outcome,
                                              const std::string& error) {
    HistoryEntry entry;
    entry.serial = instrument.serial;
    entry.model = instrument.model;
    entry.port = instrument.port;
    // With neither serial nor model known the label stays empty, even if the port is known.
    entry.label = instrument.serial.empty() && instrument.model.empty() ? std::string() : instrument.Label();
    entry.outcome = ResultOutcomeName(outcome);
    entry.error = error;
    entry.release = ImageStoreRelease();
    // Going through ResultRecord gives a run without a job the same fields in the same order as
    // any other.
    return ResultRecord(entry);
}
