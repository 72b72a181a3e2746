#pragma once
// The DeviceChannel: the open instrument, its two endpoint pairs and the lock
// that marks it as held by this program. The process-wide session holds one.

#include <cstdint>
#include <memory>
#include <string>

#include "devicelink/endpoint_binding.h"
#include "devicelink/endpoint_pair.h"

class CAutoLock;
struct Instrument;
class UsbDevice;
class UsbEndpoint;

struct DeviceChannel {
    DeviceChannel();
    ~DeviceChannel();
    DeviceChannel(const DeviceChannel&) = delete;
    DeviceChannel& operator=(const DeviceChannel&) = delete;

    EndpointPair CommandPair() const { return {commandIn, commandOut}; }
    EndpointPair DataPair() const { return {dataIn, dataOut}; }
    // The pair an ISP destination is programmed and read through: the data
    // pair for the USB controller's two memories, else the command pair.
    EndpointPair PairFor(int32_t destination) const;
    // Takes the four endpoints of a binding.
    void Bind(const EndpointBinding& binding);

    struct ReleaseSteps {
        bool leaveIsp = true;  // return the device to normal operation first
        bool unlock = true;    // drop this program's in-use mark
    };
    // Lets go of the open device: leaves ISP mode (only when the command
    // endpoints are there: cleared ones mean the device went away in a power
    // cycle), closes the device object, drops the lock and clears the command
    // endpoints. The device object and the data pair stay.
    void Release(const Instrument& instrument, ReleaseSteps steps);
    void Release(const Instrument& instrument) { Release(instrument, ReleaseSteps{}); }

    // Declared before the device, so the lock outlives it: no other program
    // can take the instrument while this one still has it open.
    std::unique_ptr<CAutoLock> deviceLock;
    std::unique_ptr<UsbDevice> device;
    UsbEndpoint* commandOut = nullptr;  // 0x01
    UsbEndpoint* commandIn = nullptr;   // 0x81
    UsbEndpoint* dataOut = nullptr;     // 0x03, else commandOut
    UsbEndpoint* dataIn = nullptr;      // 0x83, else commandIn
};
