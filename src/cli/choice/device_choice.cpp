/*
 * Decides which row of a device scan a command works on, and words the refusal when there is none
 * or the row cannot be used. A named instrument is matched in any state, while without a name only
 * ready rows count and there must be exactly one. Refusals combine what the scan stored in the row
 * with the lock's holder, which is looked up when the text is made.
 */
#include "cli/choice/device_choice.h"

#include "cli/terminal/exit_status.h"
#include "devicelink/auto_lock.h"
#include "cli/terminal/upper_case.h"
#include "engine/model_groups.h"

namespace {

// Only the wanted text is upper-cased, so "a1b2c3d4" finds the serial "A1B2C3D4" as long as the
// row holds it in upper case. The label and the list text must match exactly. The empty check
// keeps an empty name from matching an instrument without a serial.
bool Names(const ListedDevice& device, const std::string& wanted) {
    return wanted == device.label || wanted == ListText(device) ||
           (!device.instrument.serial.empty() && UpperCase(wanted) == device.instrument.serial);
}

// Each entry starts with its own line break, so the result can directly follow a colon.
std::string Listing(const std::vector<ListedDevice>& devices) {
    std::string text;
    for (const ListedDevice& device : devices)
        text += "\n  " + device.label +
                (device.state == ListState::Ready ? "" : std::string("  (") + ListStateName(device.state) + ")");
    return text;
}

// The attached instruments, none ready, each with why.
std::string ReasonListing(const std::vector<ListedDevice>& devices) {
    std::string text;
    for (const ListedDevice& device : devices)
        text += "\n  " + device.label + "  (" + ListStateName(device.state) + ": " + NotReadyReason(device) + ")";
    return text;
}

}  // namespace

const char* ListStateName(ListState state) {
    switch (state) {
        case ListState::Ready: return "ready";
        case ListState::InUse: return "in-use";
        case ListState::Unusable: return "unsupported";
    }
    return "ready";
}

std::string InUseText(const std::string& serial) {
    const std::string holder = LockHolderText(serial);
    return "in use by " + (holder.empty() ? std::string("another program") : holder);
}

// Tries to take the lock in a temporary that lasts only for this expression. This program's own
// hold may count as well, so PassDeviceListPage releases its channel before asking. Without a
// usable lock folder the answer is false, since a failed attempt would then say nothing about
// another program.
bool InUseElsewhere(const std::string& serial) {
    std::string problem;
    return LockFolderUsable(problem) && !CAutoLock(serial).Held();
}

std::string NotReadyReason(const ListedDevice& device) {
    if (device.state == ListState::InUse) {
        // A lock problem noted in the row goes before any holder's name.
        if (!device.instrument.lockProblem.empty()) return device.instrument.lockProblem;
        const std::string holder = LockHolderText(device.instrument.serial);
        return holder.empty() ? "another program holds it" : holder + " holds it";
    }
    switch (device.why) {
        case UnusableWhy::PackageFileForOlderModel:
            return "--package names a package file, which is for series-7 and series-8 instruments only; update it "
                   "without --package";
        case UnusableWhy::NoHeaderFile: {
            // The group may have no header file name, and a null pointer must not reach the string
            // below.
            const char* header = HeaderFileNameOf(device.instrument.Group());
            if (!header) return "no header file is known for this model";
            return std::string("its header file ") + header + " is not beside the program";
        }
        case UnusableWhy::None: break;
    }
    return "it should be programmed differently; see the manual";
}

std::string NotReadyMessage(const ListedDevice& device) {
    return device.label + " cannot be updated here: " + NotReadyReason(device);
}

DevicePick PickDevice(const std::vector<ListedDevice>& devices, const std::string* wanted) {
    DevicePick pick;
    if (wanted) {
        for (const ListedDevice& device : devices) {
            // The first match in scan order wins, whatever its state, so the caller has to check
            // that before using the instrument.
            if (!Names(device, *wanted)) continue;
            pick.found = true;
            pick.device = device;
            return pick;
        }
        pick.exitStatus = kExitFailure;
        pick.message = "no instrument \"" + *wanted + "\" is attached" +
                       (devices.empty() ? std::string() : "; attached:" + Listing(devices));
        return pick;
    }

    std::vector<ListedDevice> ready;
    for (const ListedDevice& device : devices) {
        if (device.state == ListState::Ready) ready.push_back(device);
    }
    // One ready instrument beside two held ones is taken without asking, since the others could
    // not be updated anyway.
    if (ready.size() == 1) {
        pick.found = true;
        pick.device = ready.front();
    } else if (ready.empty()) {
        pick.exitStatus = kExitFailure;
        pick.message = devices.empty() ? "No KPX devices found."
                                       : "No attached instrument can be updated here:" + ReasonListing(devices);
    } else {
        // Several ready ones are a usage error, as naming one settles it; the list leaves out
        // those that are not ready.
        pick.exitStatus = kExitUsage;
        pick.message = std::string(kMultipleDevicesMessage) + "\nName one with --device LABEL|SERIAL:" + Listing(ready);
    }
    return pick;
}
