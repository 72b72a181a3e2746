#include "devicelink/cypress_report.h"

#include <cerrno>
#include <string>

#include "devicelink/usbdriver/usb_driver.h"
#include "devicelink/usbdriver/usb_status_codes.h"
#include "log/log.h"

namespace {

bool gDeviceBound = false;

void WriteReportLine(const char* operation, const UsbTransferResult& result) {
    // The thread's last-error value of the driver library is errno here; read
    // before anything else can touch it.
    const unsigned lastError = static_cast<unsigned>(errno);
    const UsbFailureCodes codes = CodesOf(result.failure);
    if (gDeviceBound) {
        const std::string usbd = UsbdStatusText(codes.usbdStatus);
        if (result.detail) {
            LogMessage(kLogError, "Cypress: %s nt %08X err %08X %s %s, le 0x%X", operation, codes.ntStatus,
                       codes.lastError, usbd.c_str(), result.detail, lastError);
        } else {
            LogMessage(kLogError, "Cypress: %s nt %08X err %08X %s, le 0x%X", operation, codes.ntStatus,
                       codes.lastError, usbd.c_str(), lastError);
        }
    } else {
        LogMessage(kLogError, "Cypress: %s nt %08X err %08X", operation, codes.ntStatus, codes.lastError);
    }
}

}  // namespace

void RecordBoundDevice() { gDeviceBound = true; }

bool DeviceBound() { return gDeviceBound; }

void ResetBoundDeviceForTest() { gDeviceBound = false; }

void CypressErrorReport(const char* operation, const UsbTransferResult& result) {
    // The status text is built only for a log that keeps it.
    if (!LogActive()) return;
    WriteReportLine(operation, result);
    WriteReportLine(operation, result);
}
