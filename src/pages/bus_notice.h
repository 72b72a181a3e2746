#pragma once
// What the wizard shows on its own face when it drives no real instrument: a
// title bar is not always drawn (a screen without a window manager, a kiosk
// shell), and an operator must never take a simulated update for a real one.

#include <string>

#include "devicelink/usbdriver/usb_driver.h"

// Empty on a real bus.
inline std::string BusNotice(const UsbBus& bus) {
    return bus.IsSimulated() ? "Test mode \xE2\x80\x93 " + bus.Description() : std::string();
}
