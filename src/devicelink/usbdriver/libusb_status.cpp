/*
 * Turns a libusb status into a UsbFailure, and a status with its byte count into a
 * UsbTransferResult. A status without a case of its own becomes IoError.
 */
#include "devicelink/usbdriver/libusb_status.h"

#include <libusb.h>

#include <algorithm>

UsbFailure FailureOfLibusbStatus(int status) {
    switch (status) {
        case LIBUSB_SUCCESS: return UsbFailure::None;
        case LIBUSB_ERROR_TIMEOUT: return UsbFailure::TimedOut;
        case LIBUSB_ERROR_NO_DEVICE: return UsbFailure::DeviceGone;
        case LIBUSB_ERROR_OVERFLOW: return UsbFailure::Overflow;
        case LIBUSB_ERROR_PIPE: return UsbFailure::Stalled;
        case LIBUSB_ERROR_ACCESS: return UsbFailure::AccessDenied;
        // The interface is not claimed through this handle (any more).
        case LIBUSB_ERROR_NOT_FOUND: return UsbFailure::NotOpen;
        default: return UsbFailure::IoError;
    }
}

UsbTransferResult LibusbTransferResult(int status, int transferred, size_t room) {
    UsbTransferResult result;
    result.failure = FailureOfLibusbStatus(status);
    // Kept on failure too, since a timed-out transfer may have moved some bytes. Negative counts
    // become 0, larger ones are cut to room.
    result.length = transferred > 0 ? std::min(static_cast<size_t>(transferred), room) : 0;
    if (!result.Ok()) result.detail = libusb_error_name(status);
    return result;
}
