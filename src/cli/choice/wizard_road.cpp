#include "cli/choice/wizard_road.h"

#include <cstring>

#include "base/model_names.h"
#include "base/plain_text_pane.h"
#include "base/sha256.h"
#include "cli/terminal/cli_output.h"
#include "cli/choice/device_choice.h"
#include "cli/terminal/exit_status.h"
#include "cli/choice/port_choice.h"
#include "devicelink/usbdriver/usb_driver.h"
#include "firmware/image_slot.h"
#include "firmware/load_images.h"
#include "firmware/package_check.h"
#include "firmware/program_resources.h"
#include "firmware/plain_role_tree.h"
#include "firmware/role_catalogue.h"
#include "log/log.h"
#include "log/log_start.h"
#include "pages/device_list_page_logic.h"
#include "session/release_at_exit.h"
#include "session/wizard_session.h"

namespace {

RoadStep Fail(int exitStatus, const std::string& text) {
    PrintError(text);
    return {false, exitStatus, text};
}

// A series-7 or series-8 instrument is given the header file beside the
// program (or the package file) whole; the device list page loaded it into
// the slot, so it is checked there before anything is written.
RoadStep CheckChosenPackage(const Instrument& instrument) {
    const WizardSession& session = Session();
    const std::string label = instrument.Label();
    if (!instrument.Series78() || !session.mcSlot) return {};
    std::string reason;
    if (CheckMainPackage(session.mcSlot->Bytes(), reason)) return {};
    const std::string what = session.packagePath.empty() ? "the header file for " + label : "the package file " + session.packagePath;
    return Fail(kExitFailure, what + " is damaged: " + reason);
}

}  // namespace

RoadStep StartProgram() {
    StartLogFromRegistry();
    std::string error;
    if (!InitProcessUsbBus(error)) return Fail(kExitFailure, error);
    return {};
}

RoadStep CheckModelName(const std::string& model) {
    if (IsNamedModel(model)) return {};
    std::string known;
    for (std::string_view name : NamedModels()) known += (known.empty() ? "" : ", ") + std::string(name);
    return Fail(kExitUsage, "unknown model \"" + model + "\"; known models: " + known);
}

RoadStep CheckPackageOption(const std::string& packagePath) {
    if (packagePath.empty()) return {};
    const PackageFileCheck check = CheckPackageFile(packagePath);
    const std::string file = "the package file " + packagePath;
    switch (check.verdict) {
        case PackageFileVerdict::Loadable: {
            // Found before anything is written, with what is wrong, in one line.
            std::string reason;
            if (!CheckPackageFileIntegrity(packagePath, reason)) return Fail(kExitFailure, file + " is damaged: " + reason);
            return {};
        }
        case PackageFileVerdict::CannotOpen:
            return Fail(kExitFailure, "cannot read " + file + ": " + std::strerror(check.error));
        case PackageFileVerdict::Directory: return Fail(kExitFailure, file + " is a directory");
        case PackageFileVerdict::NotRegularFile: return Fail(kExitFailure, file + " is not a regular file");
        case PackageFileVerdict::TooShort: return Fail(kExitFailure, file + " is too short to be a main package");
        case PackageFileVerdict::TooLarge: return Fail(kExitFailure, file + " is too large to be a main package");
    }
    return Fail(kExitFailure, "cannot read " + file);
}

RoadStep PassOperationPage(const std::string& packagePath, OperationPageView& view) {
    if (const RoadStep step = CheckPackageOption(packagePath); !step.ok) return step;
    WizardSession& session = Session();
    session.packagePath = packagePath;
    PlainTextPane components;
    PlainRoleTree unused;  // the export tree; only export mode fills it
    view = ActivateOperationPage(components, unused);
    // The page has shown "Incorrect MC header" (or the loader its "FATAL").
    if (!view.accepted) return {false, kExitFailure, "the images could not be loaded"};
    // The page falls back to the built-in package when the file does not
    // load after all (it changed since it was checked); only a slot that
    // owns its bytes holds the file.
    if (!packagePath.empty() && (!session.mcSlot || !session.mcSlot->ownsData))
        return Fail(kExitFailure, "the package file " + packagePath + " could not be loaded");
    return {};
}

RoadStep CheckReleaseAndPin(const CliOptions& options) {
    if (!options.expectRelease.empty()) {
        const std::string release = ImageStoreRelease();
        if (release != options.expectRelease)
            return Fail(kExitFailure, "the image store " + ImageStorePath() + " is " +
                                          (release.empty() ? std::string("of no named release")
                                                           : "of release " + release) +
                                          ", not of release " + options.expectRelease);
    }
    if (options.packageSha256.empty()) return {};
    // The bytes loaded, which are the bytes written: a file changed after
    // it was pinned is refused, whenever it changed.
    const WizardSession& session = Session();
    const std::string file = "the package file " + options.packagePath;
    Sha256Digest pinned{};
    Sha256Digest loaded{};
    if (!Sha256FromHex(options.packageSha256, pinned) || !session.mcSlot || !session.mcSlot->ownsData ||
        !Sha256Of(session.mcSlot->Bytes(), loaded))
        return Fail(kExitFailure, "the SHA-256 of " + file + " cannot be computed");
    if (loaded != pinned)
        return Fail(kExitFailure, file + " has the SHA-256 " + Sha256Hex(loaded) + ", --sha256 pins " +
                                      Sha256Hex(pinned));
    return {};
}

RoadStep VerifyImagesToWrite() {
    std::string fault;
    if (!VerifyProgramImages(fault)) return Fail(kExitFailure, fault);
    return {};
}

RoadStep ScanInstruments(const std::string& packagePath, std::vector<ListedDevice>& devices) {
    if (const RoadStep step = CheckPackageOption(packagePath); !step.ok) return step;
    if (const RoadStep step = StartProgram(); !step.ok) return step;
    OperationPageView view;
    if (const RoadStep step = PassOperationPage(packagePath, view); !step.ok) {
        ReleaseAtExit();
        return step;
    }
    const DeviceScan scan = RescanDevices();
    if (scan.noLockFolder) {
        ReleaseAtExit();
        return Fail(kExitFailure, scan.message);
    }
    devices = scan.rows;
    return {};
}

RoadStep PassDeviceListPage(const CliOptions& options, Instrument& chosen) {
    ReleaseOpenDevice();
    // A child of update --all is given its instrument's serial and does not
    // scan: probing the other instruments' locks could make a sibling that
    // opens its own at that moment see it as held.
    if (options.child && options.devices.size() == 1) {
        const std::optional<Instrument> found = FindInstrument(options.devices.front());
        if (!found) return Fail(kExitFailure, "no instrument " + options.devices.front() + " is attached");
        // Known from here on, so a record of a failed open still names it.
        chosen = *found;
        const DeviceChoice choice = AcceptDevice(ClassifyInstrument(*found));
        // Another run on the bench took it between the parent's scan and
        // this open: that run updates it, this one passes it over.
        // A failed open may leave this run's own hold on the lock: let it
        // go first, so that only another run's hold counts.
        if (!choice.accepted) Session().channel.Release(*found);
        if (!choice.accepted && InUseElsewhere(found->serial)) {
            RoadStep step = Fail(kExitIncomplete, found->Label() + " is " + InUseText(found->serial));
            step.passedOver = true;
            return step;
        }
        if (!choice.accepted) return Fail(kExitFailure, choice.message);
        chosen = Session().ChosenInstrument();
        return CheckChosenPackage(chosen);
    }
    const std::string* wanted = options.devices.empty() ? nullptr : &options.devices.front();
    const DeviceScan scan = RescanDevices();
    if (scan.noLockFolder) return Fail(kExitFailure, scan.message);
    const std::vector<ListedDevice>& devices = scan.rows;
    const DevicePick pick =
        options.ports.empty() ? PickDevice(devices, wanted) : PickByPort(devices, options.ports.front());
    if (!pick.found) return Fail(pick.exitStatus, pick.message);
    chosen = pick.device.instrument;
    // The page's own refusal of a marked one says only that it "should be
    // programmed differently"; here the instrument and the reason are known.
    if (pick.device.state == ListState::Unusable) return Fail(kExitFailure, NotReadyMessage(pick.device));
    const DeviceChoice choice = AcceptDevice(pick.device);
    if (!choice.accepted) return Fail(kExitFailure, choice.message);
    chosen = Session().ChosenInstrument();
    return CheckChosenPackage(chosen);
}
