#pragma once
// The device label "%s [%s]" (name and 8-character id) that names an
// instrument throughout the program, and the texts it is built from.

#include <string>

// Name and id as the device list shows them.
std::string MakeDeviceLabel(const char* name, const char* id);

// A descriptive name from the driver as its zero-terminated 65-byte buffer
// would hold it: up to the first zero byte, at most 64 bytes.
std::string BoundedDeviceName(const std::string& name);

// The driver's UTF-16 serial number as 8-bit text of at most 16 characters.
// Serials longer than 11 characters come byte-pair swapped from the driver and
// are swapped back pair by pair over the whole 16-character buffer.
std::string SerialText(const std::u16string& serial);

