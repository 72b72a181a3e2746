#include "session/wizard_session.h"

#include "devicelink/usbdriver/usb_driver.h"

namespace {

std::unique_ptr<WizardSession>& Instance() {
    static std::unique_ptr<WizardSession> instance = std::make_unique<WizardSession>();
    return instance;
}

}  // namespace

WizardSession::WizardSession() = default;

WizardSession::~WizardSession() {
    // By the time the session goes, the job has finished its work (the
    // progress page refuses to close the wizard while it runs).
    if (jobThread && jobThread->joinable()) jobThread->join();
}

WizardSession& Session() { return *Instance(); }

std::string DeviceModelText(const WizardSession& session) {
    return session.channel.device ? session.channel.device->FriendlyName() : session.modelName;
}

void ResetSession() { Instance() = std::make_unique<WizardSession>(); }
