// Arbitrary bytes as a line of a USB recording (a file a user sends us):
// the parser must refuse it or give an entry whose written line reads back
// as the same entry, never read outside the line.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "devicelink/usbdriver/usb_record_format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string line(reinterpret_cast<const char*>(data), size);
    UsbRecordEntry entry;
    std::string error;
    if (!ParseUsbRecordLine(line, entry, error)) return 0;
    const std::string written = UsbRecordLine(entry);
    UsbRecordEntry again;
    if (!ParseUsbRecordLine(written, again, error) || UsbRecordLine(again) != written) std::abort();
    int version = 0;
    std::string bus;
    ParseUsbRecordHeader(line, version, bus);
    return 0;
}
