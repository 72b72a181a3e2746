#include "session/session_device.h"

#include "devicelink/device_open.h"
#include "session/wizard_session.h"

bool OpenSelectedDevice(const std::string& label) { return OpenSelectedDevice(Session(), label); }

bool OpenSelectedDevice(WizardSession& session, const std::string& label) {
    std::string modelName;
    const DeviceOpening opening = OpenDeviceChannel(session.channel, label, modelName);
    if (opening == DeviceOpening::NotOpened) return false;
    session.modelName = modelName;
    session.SetDeviceLabel(label);
    return opening == DeviceOpening::Ready;
}
