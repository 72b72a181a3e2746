#pragma once
// Which instrument a command works on: named by label or serial, or the one
// usable instrument; never one of several picked silently.

#include <string>
#include <vector>

#include "pages/device_list_page_logic.h"

// The device list's rows as the scan found them (ListText gives the text the
// list shows).
using ListState = ScanState;
using ListedDevice = ScanRow;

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
