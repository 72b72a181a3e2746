// kpxupdate doctor: what stands between this user and an instrument.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/printable_text.h"
#include "base/file_access.h"
#include "cli/terminal/cli_output.h"
#include "cli/commands/commands.h"
#include "cli/bench/doctor_checks.h"
#include "cli/terminal/exit_status.h"
#include "cli/options/power_cycle_program.h"
#include "cli/bench/power_map.h"
#include "cli/bench/support_bundle.h"
#include "devicelink/auto_lock.h"
#include "devicelink/device_discovery.h"
#include "devicelink/instrument.h"
#include "devicelink/device_label.h"
#include "devicelink/usbdriver/usb_driver.h"
#include "engine/header_file.h"
#include "engine/model_groups.h"
#include "log/log_settings.h"

using namespace kpx;

namespace {

bool UdevRuleInstalled() {
    for (const std::string& folder : UdevRuleFolders()) {
        // With the error_code overload a folder that cannot be examined counts as not holding the
        // rule, instead of throwing and ending the whole diagnosis.
        std::error_code ignored;
        if (std::filesystem::exists(FileSystemPath(folder + "/" + kUdevRuleName), ignored)) return true;
    }
    return false;
}

// Without a usable lock folder every instrument reads as held: that is the
// lock folder's problem, said there, not another program's.
DoctorCheck CheckInstruments(const std::vector<Instrument>& entries, bool lockFolderUsable) {
    DoctorCheck check{"instruments", true, ""};
    std::string free;
    std::string held;
    // With no instruments at all this is skipped, so the "no KPX instrument found" failure below
    // still applies. Otherwise ok stays true and only the serials are listed, since inUse says
    // nothing reliable here.
    if (!lockFolderUsable && !entries.empty()) {
        std::string ids;
        for (const Instrument& entry : entries) ids += (ids.empty() ? "[" : ", [") + PrintableText(entry.serial) + "]";
        check.text = "found " + ids + "; none can be opened without a lock folder (see lock-folder)";
        return check;
    }
    for (const Instrument& entry : entries) {
        // Each instrument goes to exactly one of the two lists; the holder's name is looked up
        // only for one in use, and left out when it is not known.
        std::string& list = entry.inUse ? held : free;
        list += (list.empty() ? "" : ", ") + entry.Label();
        if (const std::string holder = entry.inUse ? LockHolderText(entry.serial) : ""; !holder.empty())
            list += " (by " + holder + ")";
    }
    if (entries.empty()) {
        check.ok = false;
        check.text = "no KPX instrument found: connect one, switch it on and check the cable";
    } else if (free.empty()) {
        // One free instrument is enough to pass: with A free and B held the text is "found A; in
        // use by another program: B", and ok stays true.
        check.ok = false;
        check.text = "every instrument is in use by another program: " + held;
    } else {
        check.text = "found " + free + (held.empty() ? "" : "; in use by another program: " + held);
    }
    return check;
}

// Series-7 and series-8 instruments take their main package from a header
// file beside the program; without it they cannot be updated.
DoctorCheck CheckHeaderFiles(const std::vector<Instrument>& entries) {
    DoctorCheck check{"header-files", true, ""};
    for (const ModelGroupEntry& group : kModelGroups) {
        const std::string version = HeaderFileVersionText(group.headerFileName);
        // A version text of "-" is taken to mean that the header file is not there.
        const bool present = version != "-";
        check.text += (check.text.empty() ? "" : ", ") + std::string(group.headerFileName) + " " +
                      (present ? version : "missing");
        if (present) continue;
        // A missing file fails the check only if a connected instrument belongs to its group;
        // otherwise it is just listed as missing. The first such instrument is named and the
        // search stops, so the advice appears once per file.
        for (const Instrument& entry : entries) {
            if (entry.Group() != group.group) continue;
            check.ok = false;
            check.text += " (needed by " + entry.Label() + ": put it in " + ProgramDirectoryPath("") + ")";
            break;
        }
    }
    return check;
}

// doctor --power-map: the proof alone, as a table; the exit status says
// whether the map is right.
int RunPowerMapProof(const CliOptions& options) {
    // RunDoctor comes here before its own bus start, so the bus has to be started in this
    // function.
    std::string busError;
    if (!InitProcessUsbBus(busError)) {
        PrintError(busError);
        return kExitFailure;
    }
    const PowerMapProof proof = ProvePowerMap(options.powerCycleCommand, options.powerCycleTimeoutSeconds);
    ShowPowerMap(proof, options.json);
    // A stated problem takes the place of the general verdict, so at most one error is printed.
    // The closing sentence is kept out of --json output, and the exit status follows proof.ok
    // alone.
    if (!proof.problem.empty()) PrintError(proof.problem);
    else if (!proof.ok) PrintError("the power map is wrong: a port's command must restart its own instrument and no other");
    else if (!options.json) std::printf("\nThe power map is right: each port's command restarted its own instrument alone.\n");
    return proof.ok ? kExitSuccess : kExitFailure;
}

}  // namespace

int RunDoctor(const CliOptions& options) {
    // The bundle and the power map each replace the ordinary checks; when both are asked for, the
    // bundle wins.
    if (!options.bundle.empty()) return RunSupportBundle(options);
    if (options.powerMap) return RunPowerMapProof(options);
    std::vector<DoctorCheck> checks;

    std::string busError;
    // A bus that does not start is recorded as a failed row rather than ending the run, so the
    // checks that need no bus are still made.
    const bool busReady = InitProcessUsbBus(busError);
    checks.push_back({"bus", busReady, busReady ? ProcessUsbBus().Description() : busError});
    std::vector<Instrument> entries;
    if (busReady) {
        entries = DiscoverInstruments();
        std::string lockProblem;
        checks.push_back(CheckInstruments(entries, LockFolderUsable(lockProblem)));
        if (!ProcessUsbBus().IsSimulated()) {
            // Added before the reference below is taken, because growing the vector could leave
            // that reference dangling. The instruments row is then the second to last and the USB
            // access row the last.
            checks.push_back(
                CheckUsbAccess(FindKpxUsbNodes("/sys/bus/usb/devices", "/dev/bus/usb"), UdevRuleInstalled()));
            // An instrument the system sees but this program cannot reach is
            // no matter of the cable.
            DoctorCheck& instruments = checks[checks.size() - 2];
            // Only the text changes: CheckInstruments has already marked the row as failed when no
            // instrument was found.
            if (entries.empty() && !checks.back().ok)
                instruments.text = "no KPX instrument can be reached: see usb-access";
        }
    }
    // After a failed bus start entries is empty, so missing header files are listed here but do
    // not fail the check.
    checks.push_back(CheckHeaderFiles(entries));
    const LockFolderLocation locks = LocateLockFolder();
    checks.push_back(CheckLockFolder(locks.path, locks.base, locks.shared));
    const char* named = std::getenv(kLogSettingsPathVariable);
    // A variable that is set but empty counts as not naming a settings file.
    checks.push_back(CheckLogConfig(LogSettingsPath(), named && *named));
    // This row exists only when a power-cycle command was given, so leaving the option out is not
    // a failure.
    if (!options.powerCycleCommand.empty()) {
        std::string reason;
        const bool found = PowerCycleProgramFound(options.powerCycleCommand, reason);
        checks.push_back({"power-cycle-command", found, found ? "its program can be run: " + options.powerCycleCommand : reason});
    }

    bool allOk = true;
    std::vector<std::vector<std::string>> rows;
    for (const DoctorCheck& check : checks) {
        // Each check is still shown after one has failed; a single failed row is enough for the
        // failure exit status.
        allOk = allOk && check.ok;
        if (options.json) {
            EmitJsonLine({{"type", "check"}, {"check", check.name}, {"ok", check.ok}, {"text", check.text}});
        } else {
            rows.push_back({check.ok ? "ok" : "FAIL", check.name, check.text});
        }
    }
    // The JSON lines were already written one by one in the loop, while the table is printed once
    // all rows are collected.
    if (!options.json) std::fputs(FormatTable({}, rows).c_str(), stdout);
    return allOk ? kExitSuccess : kExitFailure;
}
