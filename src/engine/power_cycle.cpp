#include "engine/power_cycle.h"

#include "base/clock.h"
#include "devicelink/auto_lock.h"
#include "devicelink/endpoint_binding.h"
#include "devicelink/usbdriver/usb_driver.h"
#include "engine/job_reporter.h"
#include "engine/update_job.h"
#include "session/wizard_session.h"

using namespace kpx;

namespace {

constexpr int kPauseSteps = 80;
constexpr uint32_t kPauseStepMs = 100;
constexpr uint32_t kReconnectedWaitMs = 500;

// Asks the device to restart through a device object of its own, so the
// session's endpoints are never used on a device that is going away.
void RequestPortCycle(const std::string& label, JobReporter& reporter) {
    std::unique_ptr<UsbDevice> temporary = ProcessUsbBus().CreateDevice(usb::kKpxInterfaceGuid);
    if (!temporary) return;
    if (!OpenDeviceByLabel(*temporary, label)) return;
    (void)temporary->CyclePort();
    temporary->Close();
    reporter.AppendLog("Closed the device...\r\n");
}

// 8 seconds on the progress bar, then the job's own range and position back.
void ProgressPause(JobReporter& reporter) {
    const ProgressRange range = reporter.GetProgressRange();
    const int16_t position = reporter.GetProgressPosition();
    reporter.SetProgressRange({0, kPauseSteps});
    for (int16_t step = 0; step < kPauseSteps; ++step) {
        reporter.SetProgressPosition(step);
        ProcessClock().SleepMs(kPauseStepMs);
    }
    reporter.SetProgressRange(range);
    reporter.SetProgressPosition(position);
}

}  // namespace

bool RunPowerCycle(WizardSession& session, JobReporter& reporter) {
    DeviceChannel& channel = session.channel;
    if (channel.device) channel.device->Close();
    // The in-use mark goes for the rest of the job.
    channel.deviceLock.reset();
    channel.commandOut = nullptr;
    channel.commandIn = nullptr;
    const std::string label = session.DeviceLabel();
    RequestPortCycle(label, reporter);

    reporter.Beep();
    reporter.ShowMessage(kPowerCycleCaption, kPowerCycleInstructions, PromptIcon::Warning);
    reporter.AppendLog("Waiting for device...\r\n");
    ProgressPause(reporter);

    if (!channel.device) channel.device = ProcessUsbBus().CreateDevice(usb::kKpxInterfaceGuid);
    std::optional<EndpointBinding> binding;
    while (!channel.device || !(binding = OpenDeviceByLabel(*channel.device, label))) {
        if (!reporter.AskYesNo(kNotReadyCaption, kNotReadyQuestion, PromptIcon::Error)) return false;
        if (!channel.device) channel.device = ProcessUsbBus().CreateDevice(usb::kKpxInterfaceGuid);
    }
    channel.Bind(*binding);
    ProcessClock().SleepMs(kReconnectedWaitMs);
    return true;
}
