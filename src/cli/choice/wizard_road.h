#pragma once
// The wizard's road, walked without its widgets: the same page logic, in the
// same order, with the choices taken from the command line. Every step
// returns false after it has printed why the command cannot go on; the
// exit status to return is then in exitStatus.

#include <string>
#include <vector>

#include "cli/options/cli_options.h"
#include "cli/choice/device_choice.h"
#include "pages/operation_page_logic.h"

struct RoadStep {
    bool ok = true;
    int exitStatus = 0;
    std::string error;  // what was printed, when the step printed it itself
    bool passedOver = false;  // another program took the instrument first: nothing was tried
};

// What the wizard's start-up starts: the diagnostic log and the USB bus.
RoadStep StartProgram();

// A model name given to roles or export: one the role catalogue names,
// exactly; otherwise a usage error listing the known ones.
RoadStep CheckModelName(const std::string& model);

// --package checked before anything else is started or touched: only a
// regular file the loader can load passes (a FIFO is never waited on).
RoadStep CheckPackageOption(const std::string& packagePath);

// The operation page: the images loaded (the main package from --package;
// unlike the wizard, a file that cannot be loaded is an error, so a script
// never installs the built-in package by mistake) and the header files'
// presence noted. The session's modelName is used as it stands.
RoadStep PassOperationPage(const std::string& packagePath, OperationPageView& view);

// After the operation page: the image store of the release --expect-release
// names, and the package loaded with the SHA-256 --sha256 pins.
RoadStep CheckReleaseAndPin(const CliOptions& options);

// Every image of the store checked against its digest (once per process),
// before anything is written: a damaged store is refused in one line that
// names the store and the image.
RoadStep VerifyImagesToWrite();

// Start-up, the operation page (the header files decide which series-7
// instruments are usable) and a scan of the bus, each instrument classified
// as the device list shows it. On failure the run has been ended.
RoadStep ScanInstruments(const std::string& packagePath, std::vector<ListedDevice>& devices);

// The device list page: the instrument named by --device (or the one usable
// one) checked and opened into `chosen`. A child of update --all is handed
// its instrument's serial and finds it without a scan. Once the instrument
// is found, `chosen` names it even when it cannot be opened.
RoadStep PassDeviceListPage(const CliOptions& options, Instrument& chosen);
