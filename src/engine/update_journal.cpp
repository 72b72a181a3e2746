/*
 * Appends one update's start, module state and end records to the history file, and reads that
 * file back for a plan's warning and for the roles a broken instrument had. JournalUpdateStart has
 * to run first: it puts the record's id into the account, and the state and end functions join
 * their records to the start by that id. With an empty id they write nothing and still report
 * success. A failed write comes back as false with the reason in error.
 */
#include "engine/update_journal.h"

#include "base/account.h"
#include "base/clock.h"
#include "base/format.h"
#include "base/leftover_files.h"
#include "base/random_bytes.h"
#include "devicelink/instrument.h"
#include "engine/result_record.h"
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
    // The comma goes before every code but the first: 1, 4 and 12 give "1,4,12", and an empty list
    // gives "".
    for (const RoleCode code : roles) text += (text.empty() ? "" : ",") + std::to_string(code);
    return text;
}

}  // namespace

// The space and KPX_VERSION join as adjacent literals, so the macro must be a quoted string;
// without a build definition "kpxupdate" becomes "kpxupdate unknown".
std::string JournalProgramName(const char* program) { return std::string(program) + " " KPX_VERSION; }

std::string LastUpdateUnfinishedWarning(const Instrument& instrument) {
    HistoryEntry last;
    // History is matched by serial, so an instrument without one returns before the file is read.
    if (instrument.serial.empty() || !LastUpdateUnfinished(ReadUpdateHistory(), instrument.serial, last))
        return {};
    return "the last update of " + instrument.Label() + ", started " + last.start + " on " + last.host +
           ", did not finish (kpxupdate history); its modules may be half written";
}

JournalRoles RolesBeforeBrokenUpdate(const Instrument& instrument) {
    HistoryEntry last;
    if (instrument.serial.empty() ||
        !LastMainPackageLeftBroken(ReadUpdateHistory(), instrument.serial, last))
        return {};
    JournalRoles found;
    for (const uint32_t code : last.rolesBefore) found.roles.push_back(static_cast<RoleCode>(code));
    // An entry with no end time is called "unfinished", one that did end "broken".
    found.note = "the roles " + RoleList(found.roles) + " are those " + instrument.Label() +
                 " had before the update started " + last.start + ", which left its main package " +
                 (last.end.empty() ? "unfinished" : "broken") + " (kpxupdate history)";
    return found;
}

bool JournalUpdateStart(const Instrument& instrument, JobOutcome& account, const std::string& program,
                        std::string& error) {
    account.historyStart = UtcTimeText(WorldSeconds());
    // The random part keeps ids apart where host, process id and clock
    // repeat: two wizards started on virtual time, a container's pid 1.
    account.historyId = Format("%s-%lld-%llu-%s", HostName().c_str(), static_cast<long long>(CurrentProcessId()),
                               static_cast<unsigned long long>(ProcessClock().NowUs()), RandomHex(8).c_str());
    HistoryEntry entry = HistoryEntryOf(instrument, account, program);
    entry.pid = CurrentProcessId();
    // The start is written before anything is programmed, so it vouches for no module's state.
    for (HistoryModule& module : entry.modules) module.stateKnown = false;
    if (AppendHistoryRecord(UpdateHistoryPath(), HistoryStartRecord(entry), error)) return true;
    // No start record: no end record to join it either.
    account.historyId.clear();
    return false;
}

bool JournalUpdateEnd(const Instrument& instrument, const JobOutcome& outcome, const std::string& program,
                      std::string& error) {
    // Having no start record is not a write failure, hence true with error untouched.
    if (outcome.historyId.empty()) return true;
    HistoryEntry entry = HistoryEntryOf(instrument, outcome, program);
    entry.end = UtcTimeText(WorldSeconds());
    return AppendHistoryRecord(UpdateHistoryPath(), HistoryEndRecord(entry), error);
}

bool JournalModuleState(const JobOutcome& account, const HistoryModule& module, const char* event,
                        std::string& error) {
    if (account.historyId.empty()) return true;
    return AppendHistoryRecord(UpdateHistoryPath(),
                               HistoryStateRecord(account.historyId, UtcTimeText(WorldSeconds()), module, event), error);
}
