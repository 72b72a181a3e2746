#include "devicelink/usbdriver/usb_status_codes.h"

#include <cerrno>

#include "base/format.h"

using namespace kpx;

namespace {

struct FailureEntry {
    UsbFailure failure;
    UsbFailureCodes codes;
};

constexpr FailureEntry kFailures[] = {
    {UsbFailure::None, {usb::kNtStatusSuccess, usb::kUsbdStatusSuccess, usb::kErrorSuccess, 0}},
    {UsbFailure::TimedOut, {usb::kNtStatusIoTimeout, usb::kUsbdStatusTimeout, usb::kErrorSemTimeout, ETIMEDOUT}},
    {UsbFailure::DeviceGone,
     {usb::kNtStatusDeviceNotConnected, usb::kUsbdStatusDeviceGone, usb::kErrorDeviceNotConnected, ENODEV}},
    {UsbFailure::Overflow,
     {usb::kNtStatusBufferOverflow, usb::kUsbdStatusBabbleDetected, usb::kErrorMoreData, EOVERFLOW}},
    {UsbFailure::NotOpen, {usb::kNtStatusInvalidHandle, usb::kUsbdStatusCanceled, usb::kErrorInvalidHandle, EBADF}},
    {UsbFailure::IoError, {usb::kNtStatusUnsuccessful, usb::kUsbdStatusStallPid, usb::kErrorGenFailure, EIO}},
    // A stall completes the request with a USBD status; the request itself
    // went through, so the driver's own error stays 0.
    {UsbFailure::Stalled, {usb::kNtStatusUnsuccessful, usb::kUsbdStatusStallPid, usb::kErrorSuccess, EPIPE}},
    // Refused before anything reached the bus: no USBD status.
    {UsbFailure::AccessDenied, {usb::kNtStatusAccessDenied, usb::kUsbdStatusSuccess, usb::kErrorAccessDenied, EACCES}},
};

struct UsbdStatusEntry {
    uint32_t status;
    const char* text;
};

// The low 28 bits name the status; the top four the USBD state.
constexpr UsbdStatusEntry kUsbdStatuses[] = {
    {0x00000000, "SUCCESS"}, {0x00000004, "STALL_PID"},   {0x00000012, "BABBLE_DETECTED"},
    {0x00006000, "TIMEOUT"}, {0x00007000, "DEVICE_GONE"}, {0x00010000, "CANCELED"},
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
