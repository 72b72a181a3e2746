/*
 * Proves that the power-cycle command switches the instrument it is told to and no other. All
 * instruments are locked first; then the command runs for one after the other, and the connection
 * ids of all of them are compared from before and after each run. A changed id counts as a
 * restart, an id of 0 as not back. The rows gathered this way are then printed as JSON lines or as
 * a table.
 */
#include "cli/bench/power_map.h"

#include <cstdio>
#include <memory>

#include "base/clock.h"
#include "cli/terminal/cli_output.h"
#include "devicelink/auto_lock.h"
#include "devicelink/endpoint_binding.h"
#include "devicelink/instrument.h"
#include "devicelink/usbdriver/usb_driver.h"

using namespace kpx;

namespace {

constexpr uint32_t kMapPollMs = 100;
// A restarted instrument is back on the bus within seconds; one that is not
// after this did not come back.
constexpr uint32_t kMapBackWithinMs = 60'000;
// An instrument the switch did not touch: long enough for the host to see a
// device that lost its power go, and for one that restarts to leave.
constexpr uint32_t kMapSettleMs = 2'000;

// The lock lives as long as its entry, so every instrument stays reserved for the whole proof and
// not just for its own row.
struct Held {
    Instrument instrument;
    std::unique_ptr<CAutoLock> lock;
};

// The connection the instrument is on now; 0 when it is not on the bus.
uint64_t ConnectionOf(const Instrument& instrument) {
    std::unique_ptr<UsbDevice> device = ProcessUsbBus().CreateDevice(usb::kKpxInterfaceGuid);
    if (!device || !OpenInstrument(*device, instrument)) return 0;
    const uint64_t connection = device->ConnectionId();
    device->Close();
    return connection;
}

// Looks for the serials only: an instrument that has not yet left the bus counts as present.
bool AllPresent(const std::vector<Held>& held) {
    for (const Held& each : held)
        if (!FindInstrument(each.instrument.serial)) return false;
    return true;
}

PowerMapRow CycleOne(const std::string& command, int timeoutSeconds, const Held& target, const std::vector<Held>& held) {
    PowerMapRow row;
    row.target = PowerCycleTargetOf(target.instrument);
    // before[i] belongs to held[i]; the comparison below relies on the two keeping the same order.
    std::vector<uint64_t> before;
    for (const Held& each : held) before.push_back(ConnectionOf(each.instrument));
    const PowerCycleRun run = RunPowerCycleCommand(command, row.target, timeoutSeconds);
    // After a failed command nothing is waited for or compared, and the restart lists stay empty.
    if (!run.ok) {
        row.commandFailure = run.failure;
        return row;
    }
    Clock& clock = ProcessClock();
    // Must come before the polling: straight after the command the switched instrument may still
    // be listed, and AllPresent would end the wait too early.
    clock.SleepMs(kMapSettleMs);
    // The limit counts sleeps, not clock time: 60,000 / 100 gives at most 600 polls, after the
    // settling time. It ends early once all are back.
    for (uint32_t waited = 0; waited < kMapBackWithinMs && !AllPresent(held); waited += kMapPollMs) clock.SleepMs(kMapPollMs);
    for (size_t i = 0; i < held.size(); ++i) {
        const uint64_t after = ConnectionOf(held[i].instrument);
        const std::string label = held[i].instrument.Label();
        if (after == 0)
            row.notBack.push_back(label);
        else if (after != before[i])
            row.restarted.push_back(label);
        else
            continue;
        // Instruments with an unchanged id have already been skipped, so this sees the target only
        // if it restarted or is gone.
        if (held[i].instrument.serial == target.instrument.serial) row.ownRestarted = after != 0;
    }
    // With the target restarted and exactly one restart in the list, that one is the target. If A
    // was meant and both A and B restarted, the size is 2 and the row fails.
    row.ok = row.ownRestarted && row.restarted.size() == 1 && row.notBack.empty();
    return row;
}

std::string Joined(const std::vector<std::string>& labels) {
    std::string text;
    for (const std::string& label : labels) text += (text.empty() ? "" : ", ") + label;
    return text;
}

// The order of the tests matters, as each text relies on the earlier cases being ruled out. The
// last line is left with a target that restarted, none missing, and a second instrument that
// restarted as well.
std::string Verdict(const PowerMapRow& row) {
    if (!row.commandFailure.empty()) return "FAIL: the command " + row.commandFailure;
    if (row.ok) return "ok";
    if (!row.notBack.empty()) return "FAIL: not back: " + Joined(row.notBack);
    if (row.restarted.empty()) return "FAIL: no instrument restarted";
    if (!row.ownRestarted) return "FAIL: another instrument restarted, not " + row.target.label;
    return "FAIL: more than one instrument restarted";
}

}  // namespace

PowerMapProof ProvePowerMap(const std::string& command, int timeoutSeconds) {
    PowerMapProof proof;
    std::vector<Held> held;
    for (const Instrument& instrument : DiscoverInstruments()) {
        auto lock = std::make_unique<CAutoLock>(instrument.serial);
        if (instrument.inUse || !lock->Held()) {
            // Returning here drops the entries gathered so far and with them their locks; no
            // command has run yet.
            proof.problem = instrument.Label() +
                            " is in use by another program: the power map is proven with every instrument idle";
            return proof;
        }
        held.push_back({instrument, std::move(lock)});
    }
    if (held.empty()) {
        proof.problem = "No KPX devices found.";
        return proof;
    }
    proof.ok = true;
    for (const Held& target : held) {
        // A failed row does not end the loop: the remaining instruments are still cycled, so one
        // run shows the whole map.
        proof.rows.push_back(CycleOne(command, timeoutSeconds, target, held));
        proof.ok = proof.ok && proof.rows.back().ok;
    }
    return proof;
}

void ShowPowerMap(const PowerMapProof& proof, bool json) {
    if (json) {
        for (const PowerMapRow& row : proof.rows)
            EmitJsonLine({{"type", "power-map"},
                          {"port", row.target.port},
                          {"device", row.target.label},
                          {"restarted", row.restarted},
                          {"notBack", row.notBack},
                          {"ok", row.ok},
                          {"verdict", Verdict(row)}});
        // Written even when a problem left no rows, so a reader of the JSON output gets a closing
        // line in either case.
        EmitJsonLine({{"type", "power-map-result"}, {"ok", proof.ok}, {"problem", proof.problem}});
        return;
    }
    // In text mode the problem itself is not printed here; it stays in the proof for the caller.
    if (!proof.problem.empty()) return;
    std::vector<std::vector<std::string>> rows;
    for (const PowerMapRow& row : proof.rows)
        rows.push_back({row.target.port.empty() ? "-" : row.target.port, row.target.label,
                        row.restarted.empty() ? "none" : Joined(row.restarted), Verdict(row)});
    std::fputs(FormatTable({"port", "command for", "went away and came back", "verdict"}, rows).c_str(), stdout);
    std::fflush(stdout);
}
