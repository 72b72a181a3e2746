/*
 * Turns an index, a label or a serial into the endpoints of an open device. Both searches open one
 * device after another, because name and serial are read from the opened device, and pass the
 * first match to BindEndpoints. That match is final: when binding it fails, the search does not go
 * on.
 */
#include "devicelink/endpoint_binding.h"

#include "devicelink/instrument.h"

#include "base/wire_protocol.h"
#include "devicelink/cypress_report.h"
#include "devicelink/device_label.h"
#include "devicelink/usbdriver/usb_driver.h"

using namespace kpx;

std::optional<EndpointBinding> BindEndpoints(UsbDevice& device, int index) {
    if (!device.Open(index)) return std::nullopt;
    EndpointBinding binding;
    // The device's own bulk endpoints are the starting choice; an endpoint with the expected
    // command address replaces them in the loop. Either source satisfies the check for a command
    // endpoint.
    binding.commandOut = device.BulkOutEndpoint();
    binding.commandIn = device.BulkInEndpoint();
    bool haveOut = binding.commandOut != nullptr;
    bool haveIn = binding.commandIn != nullptr;
    UsbEndpoint* foundDataOut = nullptr;
    UsbEndpoint* foundDataIn = nullptr;
    const int count = device.EndpointCount();
    for (int i = 0; i < count; ++i) {
        UsbEndpoint* endpoint = device.Endpoint(i);
        if (!endpoint) continue;
        switch (endpoint->Address()) {
            case wire::kCommandOutEndpoint:
                binding.commandOut = endpoint;
                haveOut = true;
                break;
            case wire::kCommandInEndpoint:
                binding.commandIn = endpoint;
                haveIn = true;
                break;
            case wire::kDataOutEndpoint: foundDataOut = endpoint; break;
            case wire::kDataInEndpoint: foundDataIn = endpoint; break;
            // This continues the for loop, so an endpoint with another address keeps the time-out
            // it had.
            default: continue;
        }
        endpoint->SetTimeOutMs(devicelink::kBoundEndpointTimeOutMs);
    }
    // Each direction falls back on its own: a device with 0x83 but no 0x03 reads data on 0x83 and
    // writes it on the command OUT endpoint. This must follow the loop, when the command endpoints
    // are final.
    binding.dataOut = foundDataOut ? foundDataOut : binding.commandOut;
    binding.dataIn = foundDataIn ? foundDataIn : binding.commandIn;
    if (!haveOut || !haveIn) return std::nullopt;
    RecordBoundDevice();
    return binding;
}

std::optional<EndpointBinding> OpenDeviceByLabel(UsbDevice& device, const std::string& label) {
    // The count is asked again before every index: devices come and go while
    // instruments restart.
    for (int index = 0; index < device.DeviceCount(); ++index) {
        if (!device.Open(index)) continue;
        const std::string name = BoundedDeviceName(device.FriendlyName());
        const std::string serial = SerialText(device.SerialNumber());
        if (MakeDeviceLabel(name.c_str(), serial.c_str()) == label) return BindEndpoints(device, index);
    }
    device.Close();
    return std::nullopt;
}

std::optional<EndpointBinding> OpenInstrument(UsbDevice& device, const Instrument& instrument) {
    // Without this, an empty serial would match a device whose serial text is empty.
    if (instrument.serial.empty()) return std::nullopt;
    for (int index = 0; index < device.DeviceCount(); ++index) {
        if (!device.Open(index)) continue;
        if (SerialText(device.SerialNumber()) == instrument.serial) return BindEndpoints(device, index);
    }
    device.Close();
    return std::nullopt;
}
