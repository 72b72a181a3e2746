#pragma once
// The bus of the machine's real instruments, the process bus whenever
// KPX_SIMULATOR is not set: libusb on POSIX (system_usb_bus_posix.cpp),
// WinUSB on Windows (system_usb_bus_windows.cpp).

#include <memory>

#include "devicelink/usbdriver/usb_driver.h"

std::unique_ptr<UsbBus> MakeSystemUsbBus();
