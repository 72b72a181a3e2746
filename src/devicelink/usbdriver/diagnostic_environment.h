#pragma once
// The diagnostic files the environment names for the USB bus, checked before
// the bus is made: KPX_USB_RECORD (an output) and KPX_SIMULATOR=replay:FILE
// (an input). A FIFO or a device there would hold the program forever.

#include <string>

namespace kpx::usb {
// KPX_SIMULATOR=replay:FILE replays a recording.
constexpr char kReplayPrefix[] = "replay:";
}  // namespace kpx::usb

// False with a one-line message naming the variable, the file and why.
bool CheckDiagnosticEnvironment(std::string& error);
