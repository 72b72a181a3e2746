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

// Why an instrument cannot be updated here, in words, for one that is not
// ready: held by another program, or marked by the scan and why.
// "in use by kpxupdate (process 4242, account line)", or "in use by another
// program" when the lock names nobody.
std::string InUseText(const std::string& serial);
// Whether another program holds the instrument's lock now.
bool InUseElsewhere(const std::string& serial);

std::string NotReadyReason(const ListedDevice& device);
// "KPX-630 [A1B2C3D4] cannot be updated here: " and the reason.
std::string NotReadyMessage(const ListedDevice& device);

struct DevicePick {
    bool found = false;
    int exitStatus = 0;   // when not found: 1 none usable or not attached, 2 several and none named
    std::string message;  // when not found
    ListedDevice device;
};

// wanted: a label, or a serial (compared without regard to case); null when
// the command line named none. A named instrument is found whatever its
// state; with none named and none ready, the message names each attached
// instrument and why it cannot be updated.
DevicePick PickDevice(const std::vector<ListedDevice>& devices, const std::string* wanted);
