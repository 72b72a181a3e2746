#include "engine/power_cycle.h"

#include "base/clock.h"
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

// 8 seconds on the progress bar, then the job's own range and position back,
// as the job set them from its byte counts (the bar is the front end's; the
// job never asks it what it shows).
// False when a stop came meanwhile: the wait ends there, as nothing is being
// written that a stop would cut.
bool ProgressPause(const WizardSession& session, JobReporter& reporter) {
    const int32_t divisor = session.progressDivisor;
    const ProgressRange range{0, divisor != 0 ? static_cast<uint16_t>(session.jobTotalBytes / divisor)
                                              : ProgressRange{}.upper};
    const auto position = static_cast<int16_t>(divisor != 0 ? session.bytesWritten / divisor : 0);
    reporter.SetProgressRange({0, kPauseSteps});
    bool waited = true;
    for (int16_t step = 0; step < kPauseSteps && waited; ++step) {
        reporter.SetProgressPosition(step);
        ProcessClock().SleepMs(kPauseStepMs);
        waited = !session.stopRequested;
    }
    reporter.SetProgressRange(range);
    reporter.SetProgressPosition(position);
    return waited;
}

// The pause, then the device reopened under the in-use mark and bound to
// the session's channel; nullptr once it is back.
const char* WaitForDevice(WizardSession& session, JobReporter& reporter, const Instrument& instrument) {
    DeviceChannel& channel = session.channel;
    if (!ProgressPause(session, reporter)) return kStoppedByOperator;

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
    const char* failure = WaitForDevice(session, reporter, instrument);
    session.jobPhase = StopPhase::Writing;
    reporter.PowerCycleWaitEnded();
    if (failure) return {failure, failure == kStoppedByOperator};
    return {CheckRestarted(channel, written, series78, connectionBefore)};
}
