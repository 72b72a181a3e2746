/*
 * Checks the files named by the two variables, the recording output first, and stops at the first
 * one refused. An unset or empty KPX_USB_RECORD is skipped.
 */
#include "devicelink/usbdriver/diagnostic_environment.h"

#include <cstdlib>
#include <cstring>

#include "base/diagnostic_file.h"

using kpx::usb::kReplayPrefix;

bool CheckDiagnosticEnvironment(std::string& error) {
    std::string reason;
    if (const char* record = std::getenv("KPX_USB_RECORD"); record && *record && !CheckDiagnosticOutput(record, reason)) {
        error = "KPX_USB_RECORD: " + std::string(record) + " " + reason;
        return false;
    }
    const char* setting = std::getenv("KPX_SIMULATOR");
    // Other settings pass unchecked; "replay:run.bin" leaves "run.bin" to check.
    if (setting && std::strncmp(setting, kReplayPrefix, std::strlen(kReplayPrefix)) == 0) {
        const std::string path = setting + std::strlen(kReplayPrefix);
        if (!CheckDiagnosticInput(path, reason)) {
            error = "KPX_SIMULATOR: the recording " + path + " " + reason;
            return false;
        }
    }
    return true;
}
