#include "engine/update_journal.h"

#include <unistd.h>

#include "base/account.h"
#include "base/clock.h"
#include "base/format.h"
#include "devicelink/instrument.h"
#include "session/job_outcome.h"

#ifndef KPX_VERSION
#define KPX_VERSION "unknown"
#endif

namespace {

// The journal tells when things happened in the world, also when the
// process runs on virtual time (a simulated trial).
int64_t WorldSeconds() {
    SystemClock world;
    return world.WallSeconds();
}

std::string RoleList(const std::vector<RoleCode>& roles) {
    std::string text;
    for (const RoleCode code : roles) text += (text.empty() ? "" : ",") + std::to_string(code);
    return text;
}

}  // namespace

std::string JournalProgramName(const char* program) { return std::string(program) + " " KPX_VERSION; }

std::string LastUpdateUnfinishedWarning(const Instrument& instrument) {
    HistoryEntry last;
    if (instrument.serial.empty() || !LastUpdateUnfinished(ReadHistory(UpdateHistoryPath()), instrument.serial, last))
        return {};
    return "the last update of " + instrument.Label() + ", started " + last.start + " on " + last.host +
           ", did not finish (kpxupdate history); its modules may be half written";
}

JournalRoles RolesBeforeBrokenUpdate(const Instrument& instrument) {
    HistoryEntry last;
    if (instrument.serial.empty() ||
        !LastMainPackageLeftBroken(ReadHistory(UpdateHistoryPath()), instrument.serial, last))
        return {};
    JournalRoles found;
    for (const uint32_t code : last.rolesBefore) found.roles.push_back(static_cast<RoleCode>(code));
    found.note = "the roles " + RoleList(found.roles) + " are those " + instrument.Label() +
                 " had before the update started " + last.start + ", which left its main package " +
                 (last.end.empty() ? "unfinished" : "broken") + " (kpxupdate history)";
    return found;
}

namespace {

HistoryEntry EntryOf(const Instrument& instrument, const JobOutcome& account, const std::string& program) {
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
    return entry;
}

}  // namespace

bool JournalUpdateStart(const Instrument& instrument, JobOutcome& account, const std::string& program,
                        std::string& error) {
    account.historyStart = UtcTimeText(WorldSeconds());
    account.historyId = Format("%s-%d-%llu", HostName().c_str(), static_cast<int>(getpid()),
                               static_cast<unsigned long long>(ProcessClock().NowUs()));
    HistoryEntry entry = EntryOf(instrument, account, program);
    for (HistoryModule& module : entry.modules) module.stateKnown = false;
    if (AppendHistoryRecord(UpdateHistoryPath(), HistoryStartRecord(entry), error)) return true;
    // No start record: no end record to join it either.
    account.historyId.clear();
    return false;
}

bool JournalUpdateEnd(const Instrument& instrument, const JobOutcome& outcome, const std::string& program,
                      std::string& error) {
    if (outcome.historyId.empty()) return true;
    HistoryEntry entry = EntryOf(instrument, outcome, program);
    entry.end = UtcTimeText(WorldSeconds());
    for (const RoleCode code : outcome.rolesAfter) entry.rolesAfter.push_back(static_cast<uint32_t>(code));
    entry.outcome = OutcomeText(outcome);
    entry.error = outcome.error;
    entry.seconds = outcome.seconds;
    return AppendHistoryRecord(UpdateHistoryPath(), HistoryEndRecord(entry), error);
}
