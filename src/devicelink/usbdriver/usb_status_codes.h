#pragma once
// The codes a backend reports after a failed transfer, in the driver's
// vocabulary (NT status, USBD status, Windows last error), and the USBD
// status text that the Cypress error report logs.

#include <cstdint>
#include <string>

#include "devicelink/usbdriver/usb_driver.h"

namespace kpx::usb {

constexpr uint32_t kNtStatusSuccess = 0x00000000;
constexpr uint32_t kNtStatusUnsuccessful = 0xC0000001;
constexpr uint32_t kNtStatusInvalidHandle = 0xC0000008;
constexpr uint32_t kNtStatusAccessDenied = 0xC0000022;
constexpr uint32_t kNtStatusBufferOverflow = 0x80000005;
constexpr uint32_t kNtStatusDeviceNotConnected = 0xC000009D;
constexpr uint32_t kNtStatusIoTimeout = 0xC00000B5;

constexpr uint32_t kUsbdStatusSuccess = 0x00000000;
constexpr uint32_t kUsbdStatusBabbleDetected = 0xC0000012;
constexpr uint32_t kUsbdStatusStallPid = 0xC0000004;
constexpr uint32_t kUsbdStatusTimeout = 0xC0006000;
constexpr uint32_t kUsbdStatusDeviceGone = 0xC0007000;
constexpr uint32_t kUsbdStatusCanceled = 0xC0010000;

constexpr uint32_t kErrorSuccess = 0;
constexpr uint32_t kErrorAccessDenied = 5;
constexpr uint32_t kErrorInvalidHandle = 6;
constexpr uint32_t kErrorGenFailure = 31;
constexpr uint32_t kErrorSemTimeout = 121;
constexpr uint32_t kErrorMoreData = 234;
constexpr uint32_t kErrorDeviceNotConnected = 1167;
// More of the Windows last-error codes the WinUSB backend meets.
constexpr uint32_t kErrorInvalidFunction = 1;
constexpr uint32_t kErrorFileNotFound = 2;
constexpr uint32_t kErrorNotEnoughMemory = 8;
constexpr uint32_t kErrorBadCommand = 22;
constexpr uint32_t kErrorDevNotExist = 55;
constexpr uint32_t kErrorInvalidParameter = 87;
constexpr uint32_t kErrorBufferOverflow = 111;
constexpr uint32_t kErrorInsufficientBuffer = 122;
constexpr uint32_t kErrorBusy = 170;
constexpr uint32_t kErrorNoMoreItems = 259;
constexpr uint32_t kErrorOperationAborted = 995;
constexpr uint32_t kErrorIoIncomplete = 996;
constexpr uint32_t kErrorIoPending = 997;
constexpr uint32_t kErrorTimeout = 1460;

}  // namespace kpx::usb

// One failure kind as every code a caller may read.
struct UsbFailureCodes {
    uint32_t ntStatus;
    uint32_t usbdStatus;
    uint32_t lastError;
    int errnoValue;
};

UsbFailureCodes CodesOf(UsbFailure failure);

// "[state=STALLED status=TIMEOUT]", as the Cypress library words it.
std::string UsbdStatusText(uint32_t usbdStatus);
