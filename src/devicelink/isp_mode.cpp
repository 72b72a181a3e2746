/*
 * Changes the ISP mode bit by read-modify-write and then polls until the instrument shows the
 * effect. Entering polls the same endpoints; leaving closes the device, so each attempt has to
 * open and bind it anew. Both return early when the instrument is already in the wanted mode.
 */
#include "devicelink/isp_mode.h"

#include "base/clock.h"
#include "base/wire_protocol.h"
#include "devicelink/register_access.h"
#include "devicelink/usbdriver/usb_driver.h"
#include "log/log.h"

using namespace kpx;

bool EnterIspMode(const EndpointPair& pair) {
    uint32_t control = 0;
    if (!ReadWordRegister(pair, reg::ISP_CTRL, control)) return false;
    if (control & reg::kIspModeBit) return true;
    // Only bit 0 changes: a control value of 0x6 is written back as 0x7.
    if (!WriteRegister(pair, reg::ISP_CTRL, control | reg::kIspModeBit)) return false;
    LogMessage(kLogTrace, "Waiting for ISP mode change to active");
    Clock& clock = ProcessClock();
    clock.SleepMs(devicelink::kIspEnterSettleMs);
    for (int poll = 0; poll < devicelink::kIspEnterPolls; ++poll) {
        // A failed read counts as not ready yet and is tried again. The sleeps alone add up to
        // 1000 + 10 * 200 ms, or 3 seconds, before giving up.
        if (ReadWordRegister(pair, reg::ISP_CTRL, control) && (control & reg::kIspModeBit)) return true;
        clock.SleepMs(devicelink::kIspEnterPollMs);
    }
    return false;
}

IspLeave LeaveIspMode(const EndpointPair& commandPair, UsbDevice& device, const Instrument& instrument) {
    uint32_t control = 0;
    if (!ReadWordRegister(commandPair, reg::ISP_CTRL, control)) return {};
    // No restart happens in this case, so no new binding is returned and the caller's endpoints
    // stay in use.
    if (!(control & reg::kIspModeBit)) return {true, std::nullopt};
    if (!WriteRegister(commandPair, reg::ISP_CTRL, control & ~reg::kIspModeBit)) return {};
    // The instrument may already be restarting; whether it acknowledges does
    // not matter.
    WriteRegister(commandPair, reg::ISP_EXIT, 0);
    // From here on commandPair must not be used; only the endpoints of a new binding count.
    device.Close();
    LogMessage(kLogError, "Waiting for ISP mode change to normal");
    Clock& clock = ProcessClock();
    clock.SleepMs(devicelink::kIspLeaveSettleMs);
    for (int attempt = 0; attempt < devicelink::kIspLeaveAttempts; ++attempt) {
        const std::optional<EndpointBinding> binding = OpenInstrument(device, instrument);
        uint32_t firmware = 0;
        // An instrument whose USB controller firmware is not running yet reads
        // 0 here: not back.
        if (binding && ReadWordRegister(binding->DataPair(), reg::FW_VERSION, firmware) && firmware != 0) {
            // Both pairs must answer: FW_VERSION on the data pair, then ISP_CTRL on the command
            // pair. A failure of the second ends the attempts, but still hands over the new
            // endpoints.
            if (ReadWordRegister(binding->CommandPair(), reg::ISP_CTRL, control)) return {true, binding};
            LogMessage(kLogError, "Leaving ISP: Error ReadWordRegister");
            return {false, binding};
        }
        clock.SleepMs(devicelink::kIspLeaveAttemptMs);
    }
    return {};
}
