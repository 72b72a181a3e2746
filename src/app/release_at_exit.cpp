#include "app/release_at_exit.h"

#include "app/wizard_session.h"
#include "devicelink/auto_lock.h"
#include "devicelink/endpoint_pair.h"
#include "devicelink/isp_mode.h"
#include "devicelink/usbdriver/usb_driver.h"
#include "log/log.h"

void ReleaseAtExit() {
    WizardSession& session = Session();
    if (session.device) {
        // Cleared command endpoints mean the device went away in a power
        // cycle the job could not finish: nothing to talk to.
        if (session.commandOut && session.commandIn)
            LeaveIspMode(CommandPair(session), *session.device, session.DeviceLabel());
        session.device->Close();
    }
    session.deviceLock.reset();
    session.commandOut = nullptr;
    session.commandIn = nullptr;
    session.device.reset();
    StopLog();
}
