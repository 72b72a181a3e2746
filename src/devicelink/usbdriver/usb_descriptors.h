#pragma once
// USB descriptors and WinUSB's pipe information as plain records, from the
// bytes the device returns. Platform-free: the WinUSB backend reads the bytes,
// this decides what they say.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

constexpr uint8_t kUsbDeviceDescriptorType = 1;
constexpr uint8_t kUsbStringDescriptorType = 3;
constexpr size_t kUsbDeviceDescriptorSize = 18;
constexpr size_t kUsbMaxDescriptorSize = 255;

// The fields of a device descriptor the backend acts on.
struct DeviceDescriptorRecord {
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    uint8_t productIndex = 0;  // iProduct; 0: no product string
    uint8_t serialIndex = 0;   // iSerialNumber; 0: no serial string
};

// The 18 bytes of a device descriptor, checked (length and type) and copied;
// false for anything shorter or of another type.
bool DecodeDeviceDescriptor(std::span<const uint8_t> bytes, uint8_t (&descriptor)[18]);
DeviceDescriptorRecord DeviceDescriptorFields(const uint8_t (&descriptor)[18]);

// The text of a string descriptor (UTF-16LE after a 2-byte header), as long
// as its own length says and the bytes reach; false when it is not one.
bool DecodeStringDescriptor(std::span<const uint8_t> bytes, std::u16string& text);

// The first language id of string descriptor 0: the one the device's
// strings are meant to be read in.
bool FirstLanguage(std::span<const uint8_t> bytes, uint16_t& language);

// One pipe of the interface as WinUSB describes it (WINUSB_PIPE_INFORMATION:
// PipeType 0 control, 1 isochronous, 2 bulk, 3 interrupt).
struct PipeRecord {
    uint8_t type = 0;
    uint8_t address = 0;
};
constexpr uint8_t kPipeTypeBulk = 2;

// The endpoint table the device seam hands out: the control endpoint first,
// then the interface's pipes in order; only bulk pipes have an address, the
// other entries are empty.
std::vector<std::optional<uint8_t>> EndpointTableOf(const std::vector<PipeRecord>& pipes);
