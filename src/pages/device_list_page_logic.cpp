#include "pages/device_list_page_logic.h"

#include "base/model_names.h"
#include "base/prompter.h"
#include "devicelink/auto_lock.h"
#include "devicelink/device_discovery.h"
#include "devicelink/device_label.h"
#include "devicelink/endpoint_pair.h"
#include "devicelink/isp_mode.h"
#include "devicelink/usbdriver/usb_driver.h"
#include "engine/header_file.h"
#include "engine/model_groups.h"
#include "firmware/load_images.h"
#include "firmware/package_check.h"
#include "firmware/package_match.h"
#include "pages/wizard_navigator.h"
#include "session/session_device.h"
#include "session/wizard_session.h"

using namespace kpx;

namespace {

// Series 7 and 8 need their group's header file when no package file was
// named: without it there is nothing to program them with.
bool HeaderAtHand(const Instrument& instrument) {
    const WizardSession& session = Session();
    return (InModelGroup(instrument.model, ModelGroup::Dp) && session.dpHeaderPresent) ||
           (InModelGroup(instrument.model, ModelGroup::Hdmi) && session.hdmiHeaderPresent);
}

std::string HeaderFileFor(const Instrument& instrument) {
    const char* name = HeaderFileNameOf(instrument.Group());
    return name ? name : "Unknown device type";
}

}  // namespace

std::string NoLockFolderMessage(const std::string& folder, const std::string& problem) {
    const std::string where = folder.empty() ? std::string("there is no folder for device locks")
                                             : "the folder for device locks " + folder + " cannot be used";
    return "No KPX device can be opened: " + where + " (" + problem + "). Run \"kpxupdate doctor\" for help.";
}

std::string ListText(const ScanRow& row) {
    return row.state == ScanState::Unusable ? kUnusablePrefix + row.label : row.label;
}

ScanRow ClassifyInstrument(const Instrument& instrument) {
    const bool commandLineMode = !Session().packagePath.empty();
    ScanRow row;
    row.instrument = instrument;
    row.label = instrument.Label();
    if (instrument.inUse) {
        row.state = ScanState::InUse;
    } else if (instrument.Series78() != commandLineMode && !HeaderAtHand(instrument)) {
        row.state = ScanState::Unusable;
        row.why = commandLineMode ? UnusableWhy::PackageFileForOlderModel : UnusableWhy::NoHeaderFile;
    }
    return row;
}

DeviceScan RescanDevices() {
    DeviceScan scan;
    // Without a lock folder no device can be marked as held by this program,
    // so none can be opened: that is said in words, rather than listing every
    // instrument as held by another program.
    if (std::string problem; !LockFolderUsable(problem)) {
        scan.noLockFolder = true;
        scan.message = NoLockFolderMessage(LockFolderPath(), problem);
        return scan;
    }
    for (const Instrument& instrument : DiscoverInstruments()) {
        ScanRow row = ClassifyInstrument(instrument);
        if (!instrument.inUse && scan.firstNotInUse < 0) scan.firstNotInUse = static_cast<int>(scan.rows.size());
        if (row.state != ScanState::Ready) ++scan.unusableCount;
        scan.labels.push_back(ListText(row));
        scan.rows.push_back(std::move(row));
    }
    const int count = static_cast<int>(scan.labels.size());
    if (scan.unusableCount == count)
        scan.message = kNoDevicesMessage;
    else if (count != scan.unusableCount + 1)
        scan.message = kMultipleDevicesMessage;
    return scan;
}

void ReleaseOpenDevice() {
    WizardSession& session = Session();
    session.channel.Release(session.ChosenInstrument());
}

DeviceChoice AcceptDevice(const ScanRow& row) {
    WizardSession& session = Session();
    const Instrument& instrument = row.instrument;
    const std::string& label = row.label;
    if (row.state == ScanState::InUse)
        return {false, instrument.lockProblem.empty() ? std::string("This device is used by another application.")
                                                      : "This device cannot be opened: " + instrument.lockProblem + "."};
    if (row.state == ScanState::Unusable)
        return {false, "This device should be programmed differently. Please read the manual."};
    if (std::string problem; !LockFolderUsable(problem)) return {false, NoLockFolderMessage(LockFolderPath(), problem)};
    if (instrument.Series78()) {
        const std::string path = ProgramDirectoryPath(HeaderFileFor(instrument));
        if (session.packagePath.empty() && (!session.mcSlot || !LoadImageFile(path, *session.mcSlot)))
            return {false, "Could not load " + path + " to " + label + " due to internal error"};
        // A damaged header file never reaches the instrument.
        if (std::string reason; session.packagePath.empty() && !CheckMainPackage(session.mcSlot->Bytes(), reason))
            return {false, "Could not load " + path + " to " + label + ": " + reason};
        // A package file that failed to load leaves the built-in package of
        // the older models in the slot (the operation page falls back to it
        // silently); written to a series-7/8 instrument it would land in the
        // header memory. Only a slot that owns its bytes holds the file.
        if (!session.packagePath.empty() && (!session.mcSlot || !session.mcSlot->ownsData))
            return {false, "Could not load " + session.packagePath + " to " + label + " due to internal error"};
        // A whole package may still be another instrument's: refused before
        // the instrument is opened, saying whose the package looks like.
        const std::string& given = session.packagePath.empty() ? path : session.packagePath;
        if (std::string reason; !CheckPackageForModel(session.mcSlot->Bytes(), instrument.model, reason))
            return {false, "Could not load " + given + " to " + label + ": " + reason};
    }
    if (!OpenSelectedDevice(instrument)) return {false, "Failed to open " + label};
    return {true, {}};
}

bool DeviceListNext(const ScanRow* selected) {
    const DeviceChoice choice = selected ? AcceptDevice(*selected) : DeviceChoice{false, "Please select device"};
    if (!choice.accepted)
        AskOperator({"", choice.message, PromptIcon::None, PromptButtons::Ok, PromptId::DeviceRefused});
    return choice.accepted;
}

DeviceListView ActivateDeviceListPage() {
    DeviceListView view;
    view.buttons = kWizardBack | kWizardNext;
    ReleaseOpenDevice();
    view.scan = RescanDevices();
    view.message = view.scan.message;
    const int count = static_cast<int>(view.scan.labels.size());
    if (count > 0 && count == view.scan.unusableCount + 1) {
        view.selected = view.scan.firstNotInUse;
        if (DeviceListNext(&view.scan.rows[static_cast<size_t>(view.selected)])) {
            view.accepted = false;
            view.showMessage = false;
            return view;
        }
        view.message = kClickBackMessage;
    }
    return view;
}
