/*
 * Every call builds a new LibusbUsbBus that the caller owns.
 */
#include "devicelink/usbdriver/libusb_usb_bus.h"
#include "devicelink/usbdriver/system_usb_bus.h"

std::unique_ptr<UsbBus> MakeSystemUsbBus() { return std::make_unique<LibusbUsbBus>(); }
