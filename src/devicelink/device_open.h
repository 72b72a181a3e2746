#pragma once
// Opening instruments: binding the endpoints of an opened device, finding a
// device by its label, and opening the operator's choice into the session's
// DeviceChannel.

#include <string>

class UsbDevice;
class UsbEndpoint;

constexpr uint32_t kBoundEndpointTimeOutMs = 500;

// Opens the device with that index and takes its endpoints: 0x01/0x81 as the
// command pair, 0x03/0x83 as the data pair, which falls back to the command
// pair when the device has no data endpoints. False when the device does not
// open or lacks a command endpoint.
bool BindEndpoints(UsbDevice& device, int index, UsbEndpoint*& commandOut, UsbEndpoint*& commandIn,
                   UsbEndpoint*& dataOut, UsbEndpoint*& dataIn);

// Opens and binds the present device whose label (name and serial text) is
// exactly label; closes the device object when none is.
bool OpenDeviceByLabel(UsbDevice& device, const std::string& label, UsbEndpoint*& commandOut,
                       UsbEndpoint*& commandIn, UsbEndpoint*& dataOut, UsbEndpoint*& dataIn);

// Locks, opens and identifies the chosen device into the session's
// DeviceChannel, modelName and deviceLabel. Series 7 and 8 must answer on the
// data pair; older models are put into ISP mode at once.
bool OpenSelectedDevice(const std::string& label);
