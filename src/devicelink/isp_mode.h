#pragma once
// Switching an instrument between normal and ISP (in-system programming) mode
// through bit 0 of ISP_CTRL. Entering keeps the USB connection; leaving
// restarts the instrument, which must then be found on the bus again.

#include <cstdint>
#include <optional>
#include <string>

#include "devicelink/endpoint_binding.h"
#include "devicelink/endpoint_pair.h"

class UsbDevice;
struct Instrument;

namespace kpx::devicelink {
constexpr uint32_t kIspEnterSettleMs = 1000;
constexpr int kIspEnterPolls = 10;
constexpr uint32_t kIspEnterPollMs = 200;
constexpr uint32_t kIspLeaveSettleMs = 2000;
constexpr int kIspLeaveAttempts = 10;
constexpr uint32_t kIspLeaveAttemptMs = 750;
}  // namespace kpx::devicelink

// Turns ISP mode on and waits until the instrument reports it. Callers pass
// the command pair.
bool EnterIspMode(const EndpointPair& pair);

// What leaving ISP mode came to. binding: the endpoints of the restarted
// instrument, present whenever it was found again (also when it then failed
// to answer); the endpoints the caller held before then belong to no open
// device.
struct IspLeave {
    bool left = false;
    std::optional<EndpointBinding> binding;
};

// Turns ISP mode off, closes the device object and reopens the instrument by
// its serial to prove it is back. An instrument already out of ISP mode is
// left as it is. On success after a restart the device object is left open.
IspLeave LeaveIspMode(const EndpointPair& commandPair, UsbDevice& device, const Instrument& instrument);
