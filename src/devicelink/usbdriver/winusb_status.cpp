#include "devicelink/usbdriver/winusb_status.h"

#include <algorithm>

#include "devicelink/usbdriver/usb_status_codes.h"

using namespace kpx;

namespace {

struct WindowsErrorEntry {
    uint32_t error;
    UsbFailure failure;
    const char* name;
};

constexpr WindowsErrorEntry kWindowsErrors[] = {
    {usb::kErrorSuccess, UsbFailure::None, "ERROR_SUCCESS"},
    // WinUSB's pipe time-out (PIPE_TRANSFER_TIMEOUT) ends a transfer so.
    {usb::kErrorSemTimeout, UsbFailure::TimedOut, "ERROR_SEM_TIMEOUT"},
    {usb::kErrorTimeout, UsbFailure::TimedOut, "ERROR_TIMEOUT"},
    // A stalled endpoint: the USBD status STALL_PID comes back as this.
    {usb::kErrorGenFailure, UsbFailure::Stalled, "ERROR_GEN_FAILURE"},
    // The device left: unplugged, or re-enumerating after a port cycle,
    // which leaves the old handle answering "bad command".
    {usb::kErrorDeviceNotConnected, UsbFailure::DeviceGone, "ERROR_DEVICE_NOT_CONNECTED"},
    {usb::kErrorFileNotFound, UsbFailure::DeviceGone, "ERROR_FILE_NOT_FOUND"},
    {usb::kErrorDevNotExist, UsbFailure::DeviceGone, "ERROR_DEV_NOT_EXIST"},
    {usb::kErrorBadCommand, UsbFailure::DeviceGone, "ERROR_BAD_COMMAND"},
    {usb::kErrorAccessDenied, UsbFailure::AccessDenied, "ERROR_ACCESS_DENIED"},
    {usb::kErrorInvalidHandle, UsbFailure::NotOpen, "ERROR_INVALID_HANDLE"},
    {usb::kErrorMoreData, UsbFailure::Overflow, "ERROR_MORE_DATA"},
    {usb::kErrorBufferOverflow, UsbFailure::Overflow, "ERROR_BUFFER_OVERFLOW"},
    // Cancelled or not finished: the transfer did not complete, and nothing
    // says the device is at fault.
    {usb::kErrorOperationAborted, UsbFailure::IoError, "ERROR_OPERATION_ABORTED"},
    {usb::kErrorIoIncomplete, UsbFailure::IoError, "ERROR_IO_INCOMPLETE"},
    {usb::kErrorIoPending, UsbFailure::IoError, "ERROR_IO_PENDING"},
    {usb::kErrorInvalidFunction, UsbFailure::IoError, "ERROR_INVALID_FUNCTION"},
    {usb::kErrorInvalidParameter, UsbFailure::IoError, "ERROR_INVALID_PARAMETER"},
    {usb::kErrorNotEnoughMemory, UsbFailure::IoError, "ERROR_NOT_ENOUGH_MEMORY"},
    {usb::kErrorInsufficientBuffer, UsbFailure::IoError, "ERROR_INSUFFICIENT_BUFFER"},
    {usb::kErrorBusy, UsbFailure::IoError, "ERROR_BUSY"},
    {usb::kErrorNoMoreItems, UsbFailure::IoError, "ERROR_NO_MORE_ITEMS"},
};

const WindowsErrorEntry* EntryOf(uint32_t error) {
    for (const WindowsErrorEntry& entry : kWindowsErrors) {
        if (entry.error == error) return &entry;
    }
    return nullptr;
}

}  // namespace

UsbFailure FailureOfWindowsError(uint32_t error) {
    const WindowsErrorEntry* entry = EntryOf(error);
    return entry ? entry->failure : UsbFailure::IoError;
}

const char* WindowsErrorName(uint32_t error) {
    const WindowsErrorEntry* entry = EntryOf(error);
    return entry ? entry->name : "ERROR_OTHER";
}

UsbTransferResult WinUsbTransferResult(bool ok, uint32_t error, uint32_t transferred, size_t room) {
    UsbTransferResult result;
    result.length = std::min(static_cast<size_t>(transferred), room);
    if (ok) return result;
    result.failure = FailureOfWindowsError(error);
    // A failed call whose last error says success still failed.
    if (result.Ok()) result.failure = UsbFailure::IoError;
    result.detail = WindowsErrorName(error);
    return result;
}
