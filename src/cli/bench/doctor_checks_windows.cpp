#include "base/format.h"
#include "cli/bench/doctor_checks.h"
#include "cli/bench/log_settings_report.h"
#include "devicelink/usbdriver/winusb_system_windows.h"
#include "log/log_configuration.h"

// Windows has no udev rules and no device nodes: access to an instrument
// comes with the driver it is bound to.
std::vector<std::string> UdevRuleFolders() { return {}; }

std::vector<UsbNode> FindKpxUsbNodes(const std::string&, const std::string&) { return {}; }

// Each instrument SetupAPI sees, by vendor and product id, with the driver
// it is bound to: only WinUSB lets this program reach it.
DoctorCheck CheckUsbAccess(const std::vector<UsbNode>&, bool) {
    DoctorCheck check{"usb-access", true, ""};
    const std::vector<BoundInstrument> instruments = BoundInstruments();
    if (instruments.empty()) {
        check.text = "Windows lists no USB device with the instruments' ids (vendor 7E5D, product 0300)";
        return check;
    }
    for (const BoundInstrument& instrument : instruments) {
        if (!check.text.empty()) check.text += "; ";
        const std::string name = "instrument " + instrument.serial;
        if (instrument.service == "WinUSB" || instrument.service == "winusb" || instrument.service == "WINUSB") {
            check.text += name + ": WinUSB";
            continue;
        }
        check.ok = false;
        check.text += name + (instrument.service.empty() ? ": no driver" : ": bound to " + instrument.service) +
                      ", not WinUSB: as Administrator run \"pnputil /add-driver kpx-winusb.inf /install\" in the "
                      "program's folder, then in Device Manager choose Update driver for it and pick "
                      "\"KPX instrument (WinUSB)\" (the installer does this only where pnputil is present: "
                      "driver-binding.txt in the program's folder says what it did; README-Windows.txt, \"The "
                      "driver\")";
    }
    return check;
}

// Locks are named mutexes: there is no folder that could be missing or
// belong to someone else.
DoctorCheck CheckLockFolder(const std::string&, const std::string&, bool) {
    return {"lock-folder", true, "device locks are the named mutexes \"Local\\\" + device id (no folder needed)"};
}

DoctorCheck CheckLogConfig(const std::string&, bool) {
    DoctorCheck check{"log-config", true, ""};
    const std::string source = LogConfigurationSource();
    LogSettings settings;
    if (!ReadLogConfiguration(settings)) {
        check.text = source + " not present: the diagnostic log is off";
        if (const std::string misplaced = LogConfigurationMisplaced(); !misplaced.empty()) {
            check.ok = false;
            check.text += "; " + misplaced;
        }
        return check;
    }
    return ReportLogSettings(source, settings);
}
