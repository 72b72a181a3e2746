#include "devicelink/cypress_report.h"

#include <cerrno>
#include <string>

#include "devicelink/usbdriver/usb_driver.h"
#include "log/log.h"

namespace {

bool gDeviceBound = false;

void WriteReportLine(const char* operation, const UsbEndpoint& endpoint) {
    // The thread's last-error value of the driver library is errno here; read
    // before anything else can touch it.
    const unsigned lastError = static_cast<unsigned>(errno);
    const uint32_t nt = endpoint.NtStatus();
    const uint32_t err = endpoint.LastError();
    if (gDeviceBound) {
        const std::string usbd = endpoint.UsbdStatusText(endpoint.UsbdStatus());
        LogMessage(kLogError, "Cypress: %s nt %08X err %08X %s, le 0x%X", operation, nt, err, usbd.c_str(),
                   lastError);
    } else {
        LogMessage(kLogError, "Cypress: %s nt %08X err %08X", operation, nt, err);
    }
}

}  // namespace

void RecordBoundDevice() { gDeviceBound = true; }

bool DeviceBound() { return gDeviceBound; }

void ResetBoundDeviceForTest() { gDeviceBound = false; }

void CypressErrorReport(const char* operation, const UsbEndpoint& endpoint) {
    // The status text is built only for a log that keeps it.
    if (!LogActive()) return;
    WriteReportLine(operation, endpoint);
    WriteReportLine(operation, endpoint);
}
