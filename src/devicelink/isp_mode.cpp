#include "devicelink/isp_mode.h"

#include "base/clock.h"
#include "devicelink/device_open.h"
#include "devicelink/register_access.h"
#include "devicelink/register_map.h"
#include "devicelink/usbdriver/usb_driver.h"
#include "log/log.h"

bool EnterIspMode(const EndpointPair& pair) {
    uint32_t control = 0;
    if (!ReadWordRegister(pair, ISP_CTRL, control)) return false;
    if (control & kIspModeBit) return true;
    if (!WriteRegister(pair, ISP_CTRL, control | kIspModeBit)) return false;
    LogMessage(kLogTrace, "Waiting for ISP mode change to active");
    Clock& clock = ProcessClock();
    clock.SleepMs(kIspEnterSettleMs);
    for (int poll = 0; poll < kIspEnterPolls; ++poll) {
        if (ReadWordRegister(pair, ISP_CTRL, control) && (control & kIspModeBit)) return true;
        clock.SleepMs(kIspEnterPollMs);
    }
    return false;
}

bool LeaveIspMode(const EndpointPair& commandPair, UsbDevice& device, const std::string& deviceLabel) {
    uint32_t control = 0;
    if (!ReadWordRegister(commandPair, ISP_CTRL, control)) return false;
    if (!(control & kIspModeBit)) return true;
    if (!WriteRegister(commandPair, ISP_CTRL, control & ~kIspModeBit)) return false;
    // The instrument may already be restarting; whether it acknowledges does
    // not matter.
    WriteRegister(commandPair, ISP_EXIT, 0);
    device.Close();
    LogMessage(kLogError, "Waiting for ISP mode change to normal");
    Clock& clock = ProcessClock();
    clock.SleepMs(kIspLeaveSettleMs);
    for (int attempt = 0; attempt < kIspLeaveAttempts; ++attempt) {
        UsbEndpoint* commandOut = nullptr;
        UsbEndpoint* commandIn = nullptr;
        UsbEndpoint* dataOut = nullptr;
        UsbEndpoint* dataIn = nullptr;
        uint32_t firmware = 0;
        // An instrument whose USB controller firmware is not running yet reads
        // 0 here: not back.
        if (OpenDeviceByLabel(device, deviceLabel, commandOut, commandIn, dataOut, dataIn) &&
            ReadWordRegister({dataIn, dataOut}, FW_VERSION, firmware) && firmware != 0) {
            if (ReadWordRegister({commandIn, commandOut}, ISP_CTRL, control)) return true;
            LogMessage(kLogError, "Leaving ISP: Error ReadWordRegister");
            return false;
        }
        clock.SleepMs(kIspLeaveAttemptMs);
    }
    return false;
}
