/*
 * Keeps a history of updates by appending one record before the job and another after it. Begin
 * fills entry_ with the instrument, the plan and the roles found; End completes the same entry_
 * with what is installed afterwards and the outcome, so it depends on Begin having run. The
 * warning function reads that history back to find an update of the same serial that did not
 * finish.
 */
#include "cli/update_journal.h"

#include <cstdlib>

#include "base/account.h"
#include "base/clock.h"
#include "base/format.h"
#include "cli/cli_output.h"
#include "devicelink/instrument.h"
#include "engine/module_plan.h"
#include "firmware/check_list.h"
#include "pages/roles_page_logic.h"
#include "session/wizard_session.h"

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

}  // namespace

PowerCycleTarget PowerCycleTargetOf(const Instrument& instrument) {
    return {instrument.Label(), instrument.serial, instrument.port};
}

void WarnIfLastUpdateUnfinished(const PowerCycleTarget& instrument) {
    HistoryEntry last;
    // Without a serial, no earlier entry can be tied to this instrument, so nothing is said.
    if (instrument.serial.empty() || !LastUpdateUnfinished(ReadHistory(UpdateHistoryPath()), instrument.serial, last))
        return;
    PrintWarning("the last update of " + instrument.label + ", started " + last.start + " on " + last.host +
                 ", did not finish (kpxupdate history); its modules may be half written");
}

void UpdateJournal::Begin(const PowerCycleTarget& instrument, const CheckList& plan) {
    Clock& clock = ProcessClock();
    path_ = UpdateHistoryPath();
    // Modules and roles are added with push_back, so a journal used again would otherwise carry
    // over those of the update before.
    entry_ = {};
    entry_.start = UtcTimeText(WorldSeconds());
    entry_.host = HostName();
    entry_.user = AccountName();
    // Host "bench", process 412 and clock 5000000 give "bench-412-5000000". The process id
    // separates runs at the same time on one host, the clock separates updates within one process.
    entry_.id = Format("%s-%d-%llu", entry_.host.c_str(), static_cast<int>(getpid()),
                       static_cast<unsigned long long>(clock.NowUs()));
    // Adjacent literals are joined by the compiler, so KPX_VERSION must be defined as a quoted
    // string.
    entry_.program = "kpxupdate " KPX_VERSION;
    entry_.label = instrument.label;
    entry_.serial = instrument.serial;
    entry_.model = DeviceModelText(Session());
    entry_.port = instrument.port;
    for (int row = 0; row < plan.RowCount(); ++row)
        entry_.modules.push_back(
            {plan.RowText(row, 0), plan.RowText(row, 1), plan.RowText(row, 2), "", plan.IsChecked(row)});
    for (const RoleCode code : ReadInstalledRoles()) entry_.rolesBefore.push_back(code);
    begun_ = true;
    // Written before the job runs, so a process that dies midway leaves a start without an end.
    Append(HistoryStartRecord(entry_));
}

void UpdateJournal::End(const CheckList& plan, const std::string& outcome, const std::string& error, double seconds) {
    // An End without a Begin, or a second End, writes nothing.
    if (!begun_) return;
    begun_ = false;
    entry_.end = UtcTimeText(WorldSeconds());
    // Rows are matched to the modules by index, so the plan must keep its row order between Begin
    // and End. The double bound covers a plan whose length has changed.
    for (int row = 0; row < plan.RowCount() && static_cast<size_t>(row) < entry_.modules.size(); ++row) {
        HistoryModule& module = entry_.modules[static_cast<size_t>(row)];
        // The job's choice as it ran (the main package may have been checked
        // for the roles).
        module.checked = plan.IsChecked(row);
        if (const ImageSlot* slot = plan.RowSlot(row)) module.after = ReadInstalledVersion(Session(), *slot).text;
    }
    for (const RoleCode code : ReadInstalledRoles()) entry_.rolesAfter.push_back(code);
    entry_.outcome = outcome;
    entry_.error = error;
    entry_.seconds = seconds;
    Append(HistoryEndRecord(entry_));
}

void UpdateJournal::Append(const nlohmann::ordered_json& record) {
    std::string error;
    // A failed write only warns: the history does not decide whether the update goes on or how it
    // ends.
    if (!AppendHistoryRecord(path_, record, error)) PrintWarning("the update history was not written: " + error);
}
