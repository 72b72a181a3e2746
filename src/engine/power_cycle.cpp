#include "engine/power_cycle.h"

#include <algorithm>

#include "base/clock.h"
#include "base/format.h"
#include "devicelink/auto_lock.h"
#include "devicelink/device_discovery.h"
#include "devicelink/device_open.h"
#include "devicelink/endpoint_binding.h"
#include "devicelink/instrument.h"
#include "devicelink/usbdriver/usb_driver.h"
#include "engine/job_parts.h"
#include "engine/job_reporter.h"
#include "engine/restart_check.h"
#include "engine/update_job.h"
#include "session/wizard_session.h"

using namespace kpx;

namespace {

constexpr int kPauseSteps = 80;
constexpr uint32_t kPauseStepMs = 100;
constexpr uint32_t kReconnectedWaitMs = 500;
static_assert(kPauseSteps * kPauseStepMs + kReconnectedWaitMs == static_cast<uint32_t>(kPowerCycleWaitSeconds * 1000));

// Asks the device to restart through a device object of its own, so the
// session's endpoints are never used on a device that is going away.
void RequestPortCycle(const Instrument& instrument, JobReporter& reporter) {
    std::unique_ptr<UsbDevice> temporary = ProcessUsbBus().CreateDevice(usb::kKpxInterfaceGuid);
    if (!temporary) return;
    if (!OpenInstrument(*temporary, instrument)) return;
    (void)temporary->CyclePort();
    temporary->Close();
    reporter.AppendLog("Closed the device...\r\n");
}

// How long the host takes to notice a device that lost its power.
constexpr uint32_t kNoticeMs = 200;

std::string RestartingMark(const std::string& serial) { return "restarting-" + serial; }
// Held by the one job of the bench whose power switch acts: a neighbour that
// leaves the bus then was cut by that switch.
constexpr char kPowerSwitchMark[] = "power-switch";
constexpr uint32_t kSwitchPollMs = 100;

// Waits for the bench's power switch (the other jobs' switches act in the
// real world, so the wait is on the real clock); nothing when no lock can
// be taken at all or a stop came.
std::unique_ptr<CAutoLock> TakePowerSwitch(const WizardSession& session) {
    if (std::string problem; !LockFolderUsable(problem)) return nullptr;
    SystemClock realTime;
    while (!session.stopRequested) {
        auto held = std::make_unique<CAutoLock>(kPowerSwitchMark);
        if (held->Held()) return held;
        realTime.SleepMs(kSwitchPollMs);
    }
    return nullptr;
}

// The other instruments on the bus when the power cycle began, but those
// restarting on purpose (their own jobs' power cycles). A power switch wired
// to the wrong port cuts a neighbour instead of (or besides) this
// instrument: the neighbour drops off the bus while the switch acts or while
// it boots again, which is when this looks. The bench's switch is this
// job's from the first look until the second.
class NeighbourWatch {
public:
    // Only a bench's own switch (a power-cycle command) is watched: a person
    // switches one instrument in sight.
    NeighbourWatch(const WizardSession& session, const std::string& cycled)
        : powerSwitch_(session.powerCycleCommandSeconds > 0 ? TakePowerSwitch(session) : nullptr) {
        if (!powerSwitch_) return;
        for (const std::string& path : PresentPaths()) {
            std::string serial;
            if (!DeviceIdFromPath(path, serial) || serial == cycled) continue;
            if (!CAutoLock(RestartingMark(serial)).Held()) continue;
            char name[usb::kDeviceNameBufferSize] = {};
            const bool named = ProcessUsbBus().RequestDeviceName(path, name);
            neighbours_.push_back({serial, named && name[0] ? std::string(name) + " [" + serial + "]" : serial});
        }
    }
    // Looks once whether a neighbour has gone from the bus: later, one may
    // be restarting by its own job's doing.
    void Look() {
        if (looked_) return;
        looked_ = true;
        // Without the switch another job's may have acted meanwhile.
        if (!powerSwitch_) return;
        std::vector<std::string> present;
        for (const std::string& path : PresentPaths())
            if (std::string serial; DeviceIdFromPath(path, serial)) present.push_back(serial);
        for (const Neighbour& neighbour : neighbours_)
            if (std::find(present.begin(), present.end(), neighbour.serial) == present.end() &&
                CAutoLock(RestartingMark(neighbour.serial)).Held())
                gone_ = neighbour.label;
        powerSwitch_.reset();
    }
    bool Watching() const { return powerSwitch_ != nullptr; }
    // The label of a neighbour found gone; empty when none was.
    const std::string& Gone() const { return gone_; }

private:
    struct Neighbour {
        std::string serial;
        std::string label;
    };
    static std::vector<std::string> PresentPaths() {
        std::vector<std::string> paths;
        if (!ProcessUsbBus().InterfacePaths(usb::kKpxInterfaceGuid, paths)) paths.clear();
        return paths;
    }
    std::unique_ptr<CAutoLock> powerSwitch_;
    std::vector<Neighbour> neighbours_;
    std::string gone_;
    bool looked_ = false;
};

std::string NeighbourCutError(const std::string& neighbour, const Instrument& instrument) {
    return Format("*** Fatal error: %s went away while the power of %s was cycled: the power map is wrong (the "
                  "switch for %s%s cut another instrument's power). Nothing more is written; correct the map and "
                  "prove it (kpxupdate doctor --power-map) before the next update.",
                  neighbour.c_str(), instrument.Label().c_str(), instrument.port.empty() ? "this instrument" : "port ",
                  instrument.port.c_str());
}

// 8 seconds on the progress bar, then the job's own range and position back,
// as the job set them from its byte counts (the bar is the front end's; the
// job never asks it what it shows).
// False when a stop came meanwhile: the wait ends there, as nothing is being
// written that a stop would cut.
bool ProgressPause(const WizardSession& session, JobReporter& reporter, NeighbourWatch& neighbours) {
    const int32_t divisor = session.progressDivisor;
    const ProgressRange range{0, divisor != 0 ? static_cast<uint16_t>(session.jobTotalBytes / divisor)
                                              : ProgressRange{}.upper};
    const auto position = static_cast<int16_t>(divisor != 0 ? session.bytesWritten / divisor : 0);
    reporter.SetProgressRange({0, kPauseSteps});
    bool waited = true;
    for (int16_t step = 0; step < kPauseSteps && waited; ++step) {
        reporter.SetProgressPosition(step);
        ProcessClock().SleepMs(kPauseStepMs);
        // Whoever switched the power is done by now; a neighbour the switch
        // cut is still off the bus, booting, once the host has noticed it go.
        if ((step + 1) * kPauseStepMs == kNoticeMs) neighbours.Look();
        waited = !session.stopRequested && neighbours.Gone().empty();
    }
    reporter.SetProgressRange(range);
    reporter.SetProgressPosition(position);
    return waited;
}

// The pause, then the device reopened under the in-use mark and bound to
// the session's channel; nullptr once it is back.
const char* WaitForDevice(WizardSession& session, JobReporter& reporter, const Instrument& instrument,
                          NeighbourWatch& neighbours) {
    DeviceChannel& channel = session.channel;
    if (!ProgressPause(session, reporter, neighbours)) return kStoppedByOperator;

    std::optional<EndpointBinding> binding;
    for (;;) {
        // Before each reopen: should the mark have been lost meanwhile and
        // another program have taken the device, two writers would
        // interleave their operations on its flash.
        if (!HoldDeviceLock(channel, instrument.serial)) {
            if (channel.device) channel.device->Close();
            return kDeviceInUseError;
        }
        if (!channel.device) channel.device = ProcessUsbBus().CreateDevice(usb::kKpxInterfaceGuid);
        if (channel.device && (binding = OpenInstrument(*channel.device, instrument))) break;
        if (session.stopRequested) return kStoppedByOperator;
        if (!reporter.AskYesNo(PromptId::DeviceNotReady, kNotReadyCaption, kNotReadyQuestion, PromptIcon::Error))
            return kNotRespondingError;
    }
    channel.Bind(*binding);
    ProcessClock().SleepMs(kReconnectedWaitMs);
    return nullptr;
}

}  // namespace

PowerCycleEnd RunPowerCycle(WizardSession& session, JobReporter& reporter, const ImageSlot& written, bool series78) {
    DeviceChannel& channel = session.channel;
    const Instrument instrument = session.ChosenInstrument();
    // The connection the module went through: the instrument must be seen on
    // another one before it counts as restarted.
    const uint64_t connectionBefore = channel.device ? channel.device->ConnectionId() : 0;
    NeighbourWatch neighbours(session, instrument.serial);
    // Marks this instrument's restart as its own doing for the other jobs'
    // watches, from before it goes away until it is back.
    const std::unique_ptr<CAutoLock> restarting =
        neighbours.Watching() ? std::make_unique<CAutoLock>(RestartingMark(instrument.serial)) : nullptr;
    // The in-use mark stays: it is this program's mark for other programs,
    // not a handle on the device. Were it let go, another program could take
    // the instrument while it restarts and write to it between our parts.
    // The device restarts by the port cycle, not by leaving ISP mode.
    channel.Release(instrument, {.leaveIsp = false, .unlock = false});
    RequestPortCycle(instrument, reporter);

    reporter.Beep();
    // A front end that could not have the instrument power-cycled stops here:
    // waiting and reconnecting would find it running its old firmware.
    if (reporter.ShowInstruction(PromptId::PowerCycle, kPowerCycleCaption, kPowerCycleInstructions,
                                 PromptIcon::Warning) == PromptAnswer::Cancel)
        return {kNotPowerCycledError};
    session.jobPhase = StopPhase::PowerCycleWait;
    reporter.PowerCycleWaitStarted();
    reporter.AppendLog("Waiting for device...\r\n");
    const char* failure = WaitForDevice(session, reporter, instrument, neighbours);
    session.jobPhase = StopPhase::Writing;
    reporter.PowerCycleWaitEnded();
    if (const std::string& gone = neighbours.Gone(); !gone.empty()) return {NeighbourCutError(gone, instrument)};
    if (failure) return {failure, failure == kStoppedByOperator};
    return {CheckRestarted(channel, written, series78, connectionBefore)};
}
