#include "base/format.h"
#include "cli/doctor_checks.h"
#include "cli/log_settings_report.h"
#include "log/log_configuration.h"

// Windows has no udev rules and no device nodes: access to an instrument
// comes with the driver it is bound to.
std::vector<std::string> UdevRuleFolders() { return {}; }

std::vector<UsbNode> FindKpxUsbNodes(const std::string&, const std::string&) { return {}; }

DoctorCheck CheckUsbAccess(const std::vector<UsbNode>&, bool) {
    return {"usb-access", true,
            "access comes with the driver an instrument is bound to (WinUSB): no device nodes or udev rules to "
            "check"};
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
        return check;
    }
    return ReportLogSettings(source, settings);
}
