#pragma once
// The IN and OUT endpoint of one exchange: the command pair (0x81/0x01) or the
// data pair (0x83/0x03, or the command endpoints when the device has none).

class UsbEndpoint;

struct EndpointPair {
    UsbEndpoint* in = nullptr;
    UsbEndpoint* out = nullptr;
};
