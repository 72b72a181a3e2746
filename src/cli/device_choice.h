#pragma once
// Which instrument a command works on: named by label or serial, or the one
// usable instrument; never one of several picked silently.

#include <string>
#include <vector>

struct DeviceScan;

enum class ListState { Ready, InUse, Unusable };

struct ListedDevice {
    std::string text;    // as the device list shows it
    std::string label;   // "%s [%s]", without the "--- " mark
    std::string serial;  // the 8-character id in the label
    ListState state = ListState::Ready;
};

// The device list's entries with the page's own marks read back.
std::vector<ListedDevice> ClassifyScan(const DeviceScan& scan);

const char* ListStateName(ListState state);  // "ready", "in-use", "unsupported"

struct DevicePick {
    bool found = false;
    int exitStatus = 0;   // when not found: 1 none usable or not attached, 2 several and none named
    std::string message;  // when not found
    ListedDevice device;
};

// wanted: a label, or a serial (compared without regard to case); null when
// the command line named none.
DevicePick PickDevice(const std::vector<ListedDevice>& devices, const std::string* wanted);
