#pragma once
// The device list page without its widgets: the scan, the choice of a
// device and what the page shows.

#include <string>
#include <vector>

#include "devicelink/instrument.h"

inline constexpr char kNoDevicesMessage[] =
    "No KPX devices found. Please click Back, connect your device and then click Next to rescan.";
inline constexpr char kMultipleDevicesMessage[] =
    "Multiple KPX devices found. Make sure not to run other Korvani applications during configuration.";
inline constexpr char kClickBackMessage[] = "Please click Back";
inline constexpr char kUnusablePrefix[] = "--- ";

// Why no device can be opened when no lock folder can be used: folder and
// problem as the lock says them (LockFolderPath, LockFolderUsable).
std::string NoLockFolderMessage(const std::string& folder, const std::string& problem);

enum class ScanState { Ready, InUse, Unusable };

// Why the scan marked an instrument as one the firmware at hand cannot
// configure: a package file was named for an older model, or a series-7/8
// model's header file is not beside the program.
enum class UnusableWhy { None, PackageFileForOlderModel, NoHeaderFile };

// One instrument the scan found, and whether it can be opened here.
struct ScanRow {
    Instrument instrument;
    std::string label;  // instrument.Label(), printed
    ScanState state = ScanState::Ready;
    UnusableWhy why = UnusableWhy::None;  // for a marked row
};

// The row of an instrument: held elsewhere, or marked when the firmware at
// hand cannot configure it.
ScanRow ClassifyInstrument(const Instrument& instrument);

// The row as the list shows it: the label, behind "--- " when the firmware
// at hand cannot configure the instrument.
std::string ListText(const ScanRow& row);

struct DeviceScan {
    // No lock folder can be used: nothing is listed and message says why.
    bool noLockFolder = false;
    std::vector<ScanRow> rows;        // in the bus's order
    std::vector<std::string> labels;  // their list texts
    int unusableCount = 0;
    int firstNotInUse = -1;  // list index, -1 for none
    // kNoDevicesMessage, kMultipleDevicesMessage or NoLockFolderMessage;
    // empty when exactly one entry is usable (the page then tries to open it
    // at once).
    std::string message;
};

// Lists the instruments: held ones as the driver names them ("< in use >"),
// those the firmware at hand cannot configure behind "--- ".
DeviceScan RescanDevices();

// Lets go of a device opened before: leaves ISP mode, closes it, drops the
// lock and the command endpoints (the device object and data pair stay).
void ReleaseOpenDevice();

struct DeviceChoice {
    bool accepted = false;
    std::string message;  // the box to show when not accepted
};

// Checks a listed instrument and opens it into the session's DeviceChannel,
// loading the model group's header file into the main package slot first
// for series 7 and 8 when no package file was named; when one was named and
// could not be loaded, series 7 and 8 are refused. Shows nothing.
DeviceChoice AcceptDevice(const ScanRow& row);

// Next: AcceptDevice on the selection (null: none), its refusal shown in a
// box without a caption of its own.
bool DeviceListNext(const ScanRow* selected);

struct DeviceListView {
    int buttons = 0;
    DeviceScan scan;
    int selected = -1;  // list index to select, -1 for none
    bool showMessage = true;
    std::string message;
    bool accepted = true;  // false: the one usable device is open, pass the page over
};

// Activation: releases the open device, rescans, and opens the one usable
// device at once.
DeviceListView ActivateDeviceListPage();
