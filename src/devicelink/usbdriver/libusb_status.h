#pragma once
// libusb's statuses as the driver seam's failures: the one place where the
// backend's vocabulary meets the device link's.

#include <cstddef>

#include "devicelink/usbdriver/usb_driver.h"

// The failure kind of a libusb status (a libusb_error value; 0 is success).
UsbFailure FailureOfLibusbStatus(int status);

// The outcome of a transfer that returned status after moving transferred
// bytes of a buffer of room bytes. detail names the status (libusb_error_name)
// for any failure.
UsbTransferResult LibusbTransferResult(int status, int transferred, size_t room);
