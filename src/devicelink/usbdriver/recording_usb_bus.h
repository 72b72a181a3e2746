#pragma once
// KPX_USB_RECORD: a UsbBus that hands every operation to the bus below it
// (libusb, simulated, or a replay) and writes each one, with what came back,
// to a recording (usb_record_writer.h). Device and endpoint objects are
// wrapped in the same way, so nothing reaches the instruments unrecorded.
//
//   auto libusb = std::make_unique<LibusbUsbBus>();
//   std::unique_ptr<UsbBus> bus = StartUsbRecording(std::move(libusb), "/tmp/job.kpxusb", error);

#include <memory>
#include <string>

#include "devicelink/usbdriver/usb_driver.h"

// The recording bus over inner, appending to path; null (error says why)
// when the file cannot be opened, and inner is then lost with it.
std::unique_ptr<UsbBus> StartUsbRecording(std::unique_ptr<UsbBus> inner, const std::string& path, std::string& error);

// The same over a bus the caller keeps (it must outlive the recording bus
// and every device object the recording bus hands out).
std::unique_ptr<UsbBus> StartUsbRecording(UsbBus& inner, const std::string& path, std::string& error);
