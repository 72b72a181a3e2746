/*
 * Turns raw descriptor bytes and pipe records into plain values. The decoders check size and type
 * before reading further and return false on a mismatch; DeviceDescriptorFields checks nothing and
 * expects bytes that DecodeDeviceDescriptor accepted.
 */
#include "devicelink/usbdriver/usb_descriptors.h"

#include <algorithm>

bool DecodeDeviceDescriptor(std::span<const uint8_t> bytes, uint8_t (&descriptor)[18]) {
    if (bytes.size() < kUsbDeviceDescriptorSize || bytes[0] != kUsbDeviceDescriptorSize ||
        bytes[1] != kUsbDeviceDescriptorType)
        return false;
    std::copy_n(bytes.begin(), kUsbDeviceDescriptorSize, descriptor);
    return true;
}

DeviceDescriptorRecord DeviceDescriptorFields(const uint8_t (&descriptor)[18]) {
    DeviceDescriptorRecord record;
    // Low byte first: 0x5D, 0x7E gives 0x7E5D.
    record.vendorId = static_cast<uint16_t>(descriptor[8] | descriptor[9] << 8);
    record.productId = static_cast<uint16_t>(descriptor[10] | descriptor[11] << 8);
    record.productIndex = descriptor[15];
    record.serialIndex = descriptor[16];
    return record;
}

bool DecodeStringDescriptor(std::span<const uint8_t> bytes, std::u16string& text) {
    text.clear();
    if (bytes.size() < 2 || bytes[0] < 2 || bytes[1] != kUsbStringDescriptorType) return false;
    // The shorter length wins: a descriptor claiming 8 bytes of which 6 arrived yields two
    // characters. An odd byte at the end is dropped.
    const size_t end = std::min<size_t>(bytes.size(), bytes[0]);
    for (size_t at = 2; at + 1 < end; at += 2) text.push_back(static_cast<char16_t>(bytes[at] | bytes[at + 1] << 8));
    return true;
}

bool FirstLanguage(std::span<const uint8_t> bytes, uint16_t& language) {
    if (bytes.size() < 4 || bytes[0] < 4 || bytes[1] != kUsbStringDescriptorType) return false;
    language = static_cast<uint16_t>(bytes[2] | bytes[3] << 8);
    return true;
}

std::vector<std::optional<uint8_t>> EndpointTableOf(const std::vector<PipeRecord>& pipes) {
    std::vector<std::optional<uint8_t>> table;
    table.emplace_back();  // the control endpoint: not a bulk endpoint object
    for (const PipeRecord& pipe : pipes) {
        // Other pipes still take an entry, so a table index always equals the pipe's position plus
        // one.
        if (pipe.type == kPipeTypeBulk)
            table.emplace_back(pipe.address);
        else
            table.emplace_back();
    }
    return table;
}
