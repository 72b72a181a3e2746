/*
 * Opens an instrument into a session and keeps the session's own record in step: a NotOpened
 * result leaves modelName and the chosen instrument as they were.
 */
#include "session/session_device.h"

#include "devicelink/device_open.h"
#include "devicelink/instrument.h"
#include "session/wizard_session.h"

bool OpenSelectedDevice(const Instrument& instrument) { return OpenSelectedDevice(Session(), instrument); }

bool OpenSelectedDevice(WizardSession& session, const Instrument& instrument) {
    std::string modelName;
    const DeviceOpening opening = OpenDeviceChannel(session.channel, instrument, modelName);
    if (opening == DeviceOpening::NotOpened) return false;
    session.modelName = modelName;
    // A changed copy is stored, so the caller's instrument keeps its own model and inUse.
    Instrument opened = instrument;
    opened.model = modelName;
    opened.inUse = false;
    session.SetInstrument(opened);
    return opening == DeviceOpening::Ready;
}
