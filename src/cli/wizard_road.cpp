#include "cli/wizard_road.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "app/release_at_exit.h"
#include "base/plain_text_pane.h"
#include "cli/cli_output.h"
#include "cli/device_choice.h"
#include "cli/exit_status.h"
#include "devicelink/usbdriver/usb_driver.h"
#include "firmware/plain_role_tree.h"
#include "log/log.h"
#include "log/log_start.h"
#include "pages/device_list_page_logic.h"
#include "session/wizard_session.h"

namespace {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

RoadStep Fail(int exitStatus, const std::string& text) {
    PrintError(text);
    return {false, exitStatus};
}

bool PackageFileReadable(const std::string& path, std::string& error) {
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        error = "cannot read the package file " + path + ": " + std::strerror(errno);
        return false;
    }
    // The loader refuses what cannot carry the version word at byte 4.
    char head[8];
    if (std::fread(head, 1, sizeof head, file.get()) != sizeof head) {
        error = "the package file " + path + " is too short to be a main package";
        return false;
    }
    return true;
}

}  // namespace

RoadStep StartProgram() {
    StartLogFromRegistry();
    std::string error;
    if (!InitProcessUsbBus(error)) return Fail(kExitFailure, error);
    return {};
}

RoadStep PassOperationPage(const std::string& packagePath, OperationPageView& view) {
    std::string error;
    if (!packagePath.empty() && !PackageFileReadable(packagePath, error)) return Fail(kExitFailure, error);
    Session().packagePath = packagePath;
    PlainTextPane components;
    PlainRoleTree unused;  // the export tree; only export mode fills it
    view = ActivateOperationPage(components, unused);
    // The page has shown "Incorrect MC header" (or the loader its "FATAL").
    if (!view.accepted) return {false, kExitFailure};
    return {};
}

RoadStep ScanInstruments(const std::string& packagePath, std::vector<ListedDevice>& devices) {
    if (const RoadStep step = StartProgram(); !step.ok) return step;
    OperationPageView view;
    if (const RoadStep step = PassOperationPage(packagePath, view); !step.ok) {
        ReleaseAtExit();
        return step;
    }
    devices = ClassifyScan(RescanDevices());
    return {};
}

RoadStep PassDeviceListPage(const CliOptions& options, std::string& label) {
    ReleaseOpenDevice();
    // A child of update --all is given the exact label and does not scan:
    // probing the other instruments' locks could make a sibling that opens
    // its own at that moment see it as held.
    if (options.child && options.devices.size() == 1) {
        const DeviceChoice choice = AcceptDevice(options.devices.front());
        if (!choice.accepted) return Fail(kExitFailure, choice.message);
        label = options.devices.front();
        return {};
    }
    const std::string* wanted = options.devices.empty() ? nullptr : &options.devices.front();
    const DevicePick pick = PickDevice(ClassifyScan(RescanDevices()), wanted);
    if (!pick.found) return Fail(pick.exitStatus, pick.message);
    const DeviceChoice choice = AcceptDevice(pick.device.text);
    if (!choice.accepted) return Fail(kExitFailure, choice.message);
    label = pick.device.label;
    return {};
}
