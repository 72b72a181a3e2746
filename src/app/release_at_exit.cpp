#include "app/release_at_exit.h"

#include "devicelink/auto_lock.h"
#include "devicelink/isp_mode.h"
#include "devicelink/usbdriver/usb_driver.h"
#include "log/log.h"
#include "session/wizard_session.h"

void ReleaseAtExit() {
    DeviceChannel& channel = Session().channel;
    if (channel.device) {
        // Cleared command endpoints mean the device went away in a power
        // cycle the job could not finish: nothing to talk to.
        if (channel.commandOut && channel.commandIn)
            LeaveIspMode(channel.CommandPair(), *channel.device, Session().DeviceLabel());
        channel.device->Close();
    }
    channel.deviceLock.reset();
    channel.commandOut = nullptr;
    channel.commandIn = nullptr;
    channel.device.reset();
    StopLog();
}
