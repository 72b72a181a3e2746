#pragma once
// Switching an instrument between normal and ISP (in-system programming) mode
// through bit 0 of ISP_CTRL. Entering keeps the USB connection; leaving
// restarts the instrument, which must then be found on the bus again.

#include <string>

#include "devicelink/endpoint_pair.h"

class UsbDevice;

constexpr uint32_t kIspEnterSettleMs = 1000;
constexpr int kIspEnterPolls = 10;
constexpr uint32_t kIspEnterPollMs = 200;
constexpr uint32_t kIspLeaveSettleMs = 2000;
constexpr int kIspLeaveAttempts = 10;
constexpr uint32_t kIspLeaveAttemptMs = 750;

// Turns ISP mode on and waits until the instrument reports it. Callers pass
// the command pair.
bool EnterIspMode(const EndpointPair& pair);

// Turns ISP mode off, closes the device object and reopens the instrument by
// its label to prove it is back. The endpoints bound on the way are local: the
// caller's pairs no longer belong to an open device afterwards. On success the
// device object is left open.
bool LeaveIspMode(const EndpointPair& commandPair, UsbDevice& device, const std::string& deviceLabel);
