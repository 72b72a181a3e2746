/*
 * Gives up the chosen instrument, then the device object, and stops the log last, so logging still
 * runs throughout the release.
 */
#include "session/release_at_exit.h"

#include "devicelink/usbdriver/usb_driver.h"
#include "log/log.h"
#include "session/wizard_session.h"

void ReleaseAtExit() {
    WizardSession& session = Session();
    session.channel.Release(session.ChosenInstrument());
    session.channel.device.reset();
    StopLog();
}
