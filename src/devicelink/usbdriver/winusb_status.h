#pragma once
// The Windows last-error codes of the WinUSB calls as the driver seam's
// failures: the one place where that backend's vocabulary meets the device
// link's. Platform-free, so that it is tested on every build.

#include <cstddef>
#include <cstdint>

#include "devicelink/usbdriver/usb_driver.h"

// The failure kind of a Windows error code (0 is success).
UsbFailure FailureOfWindowsError(uint32_t error);

// The code's name ("ERROR_SEM_TIMEOUT"), a static text; "ERROR_OTHER" for a
// code this table does not know.
const char* WindowsErrorName(uint32_t error);

// The outcome of a WinUSB transfer: ok is the call's result, error the
// thread's last error after a failed call, transferred the bytes the call
// reports for a buffer of room bytes. detail names the error for any failure.
UsbTransferResult WinUsbTransferResult(bool ok, uint32_t error, uint32_t transferred, size_t room);
