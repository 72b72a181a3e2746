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
#include "pages/wizard_navigator.h"
#include "session/session_device.h"
#include "session/wizard_session.h"

using namespace kpx;

namespace {

// Series 7 and 8 need their group's header file when no package file was
// named: without it there is nothing to program them with.
bool HeaderAtHand(const std::string& label) {
    const WizardSession& session = Session();
    return (InModelGroup(label, ModelGroup::Dp) && session.dpHeaderPresent) ||
           (InModelGroup(label, ModelGroup::Hdmi) && session.hdmiHeaderPresent);
}

std::string HeaderFileFor(const std::string& label) {
    const char* name = HeaderFileNameOf(ModelGroupOf(label));
    return name ? name : "Unknown device type";
}

}  // namespace

bool ListTextInUse(const std::string& text) {
    const size_t at = text.find("in use");
    return at != std::string::npos && at > 0;
}

bool ListTextMarked(const std::string& text) { return text.starts_with("---"); }

std::string NoLockFolderMessage(const std::string& folder, const std::string& problem) {
    const std::string where = folder.empty() ? std::string("there is no folder for device locks")
                                             : "the folder for device locks " + folder + " cannot be used";
    return "No KPX device can be opened: " + where + " (" + problem + "). Run \"kpxupdate doctor\" for help.";
}

std::string ListText(const ScanRow& row) {
    return row.state == ScanState::Unusable ? kUnusablePrefix + row.label : row.label;
}

DeviceScan RescanDevices() {
    const bool commandLineMode = !Session().packagePath.empty();
    DeviceScan scan;
    // Without a lock folder no device can be marked as held by this program,
    // so none can be opened: that is said in words, rather than listing every
    // instrument as held by another program.
    if (std::string problem; !LockFolderUsable(problem)) {
        scan.noLockFolder = true;
        scan.message = NoLockFolderMessage(LockFolderPath(), problem);
        return scan;
    }
    for (const DeviceEntry& entry : EnumerateDevices(usb::kKpxInterfaceGuid)) {
        ScanRow row;
        row.label = MakeDeviceLabel(entry.name, entry.id);
        row.serial = entry.id;
        if (ListTextInUse(row.label)) {
            row.state = ScanState::InUse;
        } else {
            row.model = entry.name;
            if (scan.firstNotInUse < 0) scan.firstNotInUse = static_cast<int>(scan.rows.size());
            if (IsSeries78Model(row.label) != commandLineMode && !HeaderAtHand(row.label)) {
                row.state = ScanState::Unusable;
                row.why = commandLineMode ? UnusableWhy::PackageFileForOlderModel : UnusableWhy::NoHeaderFile;
            }
        }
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
    session.channel.Release(session.DeviceLabel());
}

DeviceChoice AcceptDevice(const std::string& label) {
    WizardSession& session = Session();
    if (ListTextInUse(label)) return {false, "This device is used by another application."};
    if (ListTextMarked(label)) return {false, "This device should be programmed differently. Please read the manual."};
    if (std::string problem; !LockFolderUsable(problem)) return {false, NoLockFolderMessage(LockFolderPath(), problem)};
    if (IsSeries78Model(label)) {
        const std::string path = ProgramDirectoryPath(HeaderFileFor(label));
        if (session.packagePath.empty() && (!session.mcSlot || !LoadImageFile(path, *session.mcSlot)))
            return {false, "Could not load " + path + " to " + label + " due to internal error"};
        // A package file that failed to load leaves the built-in package of
        // the older models in the slot (the operation page falls back to it
        // silently); written to a series-7/8 instrument it would land in the
        // header memory. Only a slot that owns its bytes holds the file.
        if (!session.packagePath.empty() && (!session.mcSlot || !session.mcSlot->ownsData))
            return {false, "Could not load " + session.packagePath + " to " + label + " due to internal error"};
    }
    if (!OpenSelectedDevice(label)) return {false, "Failed to open " + label};
    return {true, {}};
}

bool DeviceListNext(const std::string* selected) {
    const DeviceChoice choice = selected ? AcceptDevice(*selected) : DeviceChoice{false, "Please select device"};
    if (!choice.accepted)
        AskOperator({"", choice.message, PromptIcon::None, PromptButtons::Ok, PromptId::DeviceRefused});
    return choice.accepted;
}

DeviceListView ActivateDeviceListPage() {
    DeviceListView view;
    view.buttons = PSWIZB_BACK | PSWIZB_NEXT;
    ReleaseOpenDevice();
    view.scan = RescanDevices();
    view.message = view.scan.message;
    const int count = static_cast<int>(view.scan.labels.size());
    if (count > 0 && count == view.scan.unusableCount + 1) {
        view.selected = view.scan.firstNotInUse;
        if (DeviceListNext(&view.scan.labels[static_cast<size_t>(view.selected)])) {
            view.accepted = false;
            view.showMessage = false;
            return view;
        }
        view.message = kClickBackMessage;
    }
    return view;
}
