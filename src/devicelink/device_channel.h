#pragma once
// The DeviceChannel: the open instrument, its two endpoint pairs and the lock
// that marks it as held by this program. The process-wide session holds one.

#include <memory>

#include "devicelink/endpoint_binding.h"
#include "devicelink/endpoint_pair.h"

class CAutoLock;
class UsbDevice;
class UsbEndpoint;

struct DeviceChannel {
    DeviceChannel();
    ~DeviceChannel();
    DeviceChannel(const DeviceChannel&) = delete;
    DeviceChannel& operator=(const DeviceChannel&) = delete;

    EndpointPair CommandPair() const { return {commandIn, commandOut}; }
    EndpointPair DataPair() const { return {dataIn, dataOut}; }
    // Takes the four endpoints of a binding.
    void Bind(const EndpointBinding& binding);

    // Declared before the device, so the lock outlives it: no other program
    // can take the instrument while this one still has it open.
    std::unique_ptr<CAutoLock> deviceLock;
    std::unique_ptr<UsbDevice> device;
    UsbEndpoint* commandOut = nullptr;  // 0x01
    UsbEndpoint* commandIn = nullptr;   // 0x81
    UsbEndpoint* dataOut = nullptr;     // 0x03, else commandOut
    UsbEndpoint* dataIn = nullptr;      // 0x83, else commandIn
};
