#include "devicelink/usbdriver/usb_status_codes.h"

#include <cerrno>

#include "base/format.h"

namespace {

struct FailureEntry {
    UsbFailure failure;
    UsbFailureCodes codes;
};

constexpr FailureEntry kFailures[] = {
    {UsbFailure::None, {kNtStatusSuccess, kUsbdStatusSuccess, kErrorSuccess, 0}},
    {UsbFailure::TimedOut, {kNtStatusIoTimeout, kUsbdStatusTimeout, kErrorSemTimeout, ETIMEDOUT}},
    {UsbFailure::DeviceGone, {kNtStatusDeviceNotConnected, kUsbdStatusDeviceGone, kErrorDeviceNotConnected, ENODEV}},
    {UsbFailure::Overflow, {kNtStatusBufferOverflow, kUsbdStatusBabbleDetected, kErrorMoreData, EOVERFLOW}},
    {UsbFailure::NotOpen, {kNtStatusInvalidHandle, kUsbdStatusCanceled, kErrorInvalidHandle, EBADF}},
    {UsbFailure::IoError, {kNtStatusUnsuccessful, kUsbdStatusStallPid, kErrorGenFailure, EIO}},
};

struct UsbdStatusEntry {
    uint32_t status;
    const char* text;
};

// The low 28 bits name the status; the top four the USBD state.
constexpr UsbdStatusEntry kUsbdStatuses[] = {
    {0x00000000, "SUCCESS"},       {0x00000004, "STALL_PID"},   {0x00000012, "BABBLE_DETECTED"},
    {0x00006000, "TIMEOUT"},       {0x00007000, "DEVICE_GONE"}, {0x00010000, "CANCELED"},
};

const char* UsbdStateText(uint32_t status) {
    switch (status >> 28) {
        case 0x0: return "SUCCESS";
        case 0x4: return "PENDING";
        case 0x8: return "HALTED";  // not used by the host controller
        case 0xC: return "STALLED";
        default: return "UNKNOWN";
    }
}

}  // namespace

UsbFailureCodes CodesOf(UsbFailure failure) {
    for (const FailureEntry& entry : kFailures) {
        if (entry.failure == failure) return entry.codes;
    }
    return kFailures[0].codes;
}

std::string UsbdStatusText(uint32_t usbdStatus) {
    const uint32_t status = usbdStatus & 0x0FFFFFFF;
    for (const UsbdStatusEntry& entry : kUsbdStatuses) {
        if (entry.status == status) return Format("[state=%s status=%s]", UsbdStateText(usbdStatus), entry.text);
    }
    return Format("[state=%s status=UNKNOWN]", UsbdStateText(usbdStatus));
}
