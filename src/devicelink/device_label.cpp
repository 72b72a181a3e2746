#include "devicelink/device_label.h"

#include <algorithm>
#include <utility>

#include "base/format.h"
#include "base/printable_text.h"
#include "devicelink/usbdriver/usb_driver.h"

using namespace kpx;

namespace {

constexpr size_t kSerialBufferSize = 17;
constexpr size_t kSerialMaxChars = 16;
constexpr size_t kSwapAboveChars = 11;

}  // namespace

// Both parts come from the device: the label is for people, so it is made
// safe for a terminal once, here, wherever it is shown.
std::string MakeDeviceLabel(const char* name, const char* id) {
    return Format("%s [%s]", PrintableText(name).c_str(), PrintableText(id).c_str());
}

std::string BoundedDeviceName(const std::string& name) {
    const size_t end = std::min(name.find('\0'), usb::kDeviceNameBufferSize - 1);
    return name.substr(0, end);
}

std::string SerialText(const std::u16string& serial) {
    char text[kSerialBufferSize] = {};
    size_t length = 0;
    for (char16_t unit : serial) {
        if (unit == 0 || length == kSerialMaxChars) break;
        // Serials are ASCII; anything else has no 8-bit form here.
        text[length++] = unit < 0x80 ? static_cast<char>(unit) : '?';
    }
    // A position beyond the text holds 0 and swaps like a character, which
    // shortens a serial of odd length.
    if (length > kSwapAboveChars)
        for (size_t i = 0; i + 1 < kSerialMaxChars; i += 2) std::swap(text[i], text[i + 1]);
    return std::string(text);
}
