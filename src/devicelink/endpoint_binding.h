#pragma once
// Binding the endpoints of an opened device, and finding a device by its
// label. Both hand the bound endpoints back as a value.

#include <cstdint>
#include <optional>
#include <string>

#include "devicelink/endpoint_pair.h"

class UsbDevice;
struct Instrument;

namespace kpx::devicelink {
constexpr uint32_t kBoundEndpointTimeOutMs = 500;
}

// The endpoints of one open device: 0x01/0x81 as the command pair, 0x03/0x83
// as the data pair, which is the command pair when the device has no data
// endpoints. They belong to the device object that bound them, for as long
// as it keeps that device open.
struct EndpointBinding {
    UsbEndpoint* commandOut = nullptr;
    UsbEndpoint* commandIn = nullptr;
    UsbEndpoint* dataOut = nullptr;
    UsbEndpoint* dataIn = nullptr;

    EndpointPair CommandPair() const { return {commandIn, commandOut}; }
    EndpointPair DataPair() const { return {dataIn, dataOut}; }
};

// Opens the device with that index and binds its endpoints with a 500 ms
// time-out. Nothing when the device does not open or lacks a command endpoint.
std::optional<EndpointBinding> BindEndpoints(UsbDevice& device, int index);

// Opens and binds the present device whose label (name and serial text) is
// exactly label; closes the device object when none is.
std::optional<EndpointBinding> OpenDeviceByLabel(UsbDevice& device, const std::string& label);

// Opens and binds the present device with the instrument's serial, whatever
// name it reports now (a restarted instrument is the same instrument);
// closes the device object when none has it.
std::optional<EndpointBinding> OpenInstrument(UsbDevice& device, const Instrument& instrument);
