/*
 * Builds device interface paths and takes them apart again with a small left-to-right parser.
 * ParseDeviceInterfacePath goes through prefix, vendor id, product id, optional interface number,
 * serial and GUID in that order, and hands the last part to ParseGuid. The hex readers move a
 * shared position forward and return false at the first character that does not fit. Both public
 * parsers fill a local result and copy it out only at the end, so the caller's output is untouched
 * after false.
 */
#include "devicelink/usbdriver/device_interface_path.h"

#include <strings.h>

#include <cctype>

#include "devicelink/usbdriver/usb_driver.h"

namespace {

// The length test comes first, so a prefix that would run past the end of text is a plain
// mismatch.
bool StartsWithNoCase(const std::string& text, size_t at, const char* prefix) {
    const size_t length = std::char_traits<char>::length(prefix);
    return at + length <= text.size() && strncasecmp(text.c_str() + at, prefix, length) == 0;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    // tolower is undefined for negative values, so a char above 0x7F has to pass through unsigned
    // char.
    const int lower = std::tolower(static_cast<unsigned char>(c));
    if (lower >= 'a' && lower <= 'f') return lower - 'a' + 10;
    return -1;
}

// Exactly digits hex digits at text[at]; at moves past them.
bool ReadHex(const std::string& text, size_t& at, int digits, uint32_t& value) {
    value = 0;
    for (int i = 0; i < digits; ++i, ++at) {
        const int digit = at < text.size() ? HexDigit(text[at]) : -1;
        if (digit < 0) return false;
        // Each digit pushes the earlier ones up four bits: "7e5d" goes 0x7, 0x7E, 0x7E5, 0x7E5D.
        // Eight digits fill value completely.
        value = value << 4 | static_cast<uint32_t>(digit);
    }
    return true;
}

bool ReadHex16(const std::string& text, size_t& at, uint16_t& value) {
    uint32_t wide = 0;
    if (!ReadHex(text, at, 4, wide)) return false;
    value = static_cast<uint16_t>(wide);
    return true;
}

}  // namespace

std::string DeviceInterfacePath(const std::string& serial) {
    return "\\\\?\\usb#vid_7e5d&pid_0300#" + serial + "#{8d3f2a61-4c7e-4b19-9a05-e26b7c1d4f90}";
}

bool IsKpxInterfaceClass(const char* interfaceGuid) {
    return interfaceGuid && strcasecmp(interfaceGuid, kpx::usb::kKpxInterfaceGuid) == 0;
}

bool ParseDeviceInterfacePath(const std::string& path, InterfacePathParts& parts) {
    size_t at = 0;
    if (StartsWithNoCase(path, 0, "\\\\?\\") || StartsWithNoCase(path, 0, "\\\\.\\")) at = 4;
    InterfacePathParts found;
    if (!StartsWithNoCase(path, at, "usb#vid_")) return false;
    at += 8;
    if (!ReadHex16(path, at, found.vendorId) || !StartsWithNoCase(path, at, "&pid_")) return false;
    at += 5;
    if (!ReadHex16(path, at, found.productId)) return false;
    // One interface of a composite device.
    if (StartsWithNoCase(path, at, "&mi_")) {
        at += 4;
        uint32_t interface = 0;
        // The interface number must be two hex digits, but it is not passed on in parts.
        if (!ReadHex(path, at, 2, interface)) return false;
    }
    if (at >= path.size() || path[at] != '#') return false;
    const size_t serialEnd = path.find('#', ++at);
    if (serialEnd == std::string::npos || serialEnd == at) return false;
    found.serial = path.substr(at, serialEnd - at);
    found.interfaceGuid = path.substr(serialEnd + 1);
    GuidFields guid;
    // 38 is the 36 characters of a GUID plus two braces. This refuses anything after the closing
    // brace, and also the bare form that ParseGuid alone would accept.
    if (found.interfaceGuid.size() != 38 || found.interfaceGuid.front() != '{' || !ParseGuid(found.interfaceGuid, guid))
        return false;
    parts = found;
    return true;
}

bool ParseGuid(const std::string& text, GuidFields& guid) {
    const bool braced = !text.empty() && text.front() == '{';
    if (text.size() != (braced ? 38u : 36u) || (braced && text.back() != '}')) return false;
    size_t at = braced ? 1 : 0;
    GuidFields parsed;
    uint32_t value = 0;
    const auto dash = [&] { return at < text.size() && text[at++] == '-'; };
    if (!ReadHex(text, at, 8, parsed.data1) || !dash()) return false;
    if (!ReadHex16(text, at, parsed.data2) || !dash()) return false;
    if (!ReadHex16(text, at, parsed.data3) || !dash()) return false;
    for (int i = 0; i < 8; ++i) {
        // The text groups the last eight bytes as two and six, so a dash is due before the third.
        if (i == 2 && !dash()) return false;
        if (!ReadHex(text, at, 2, value)) return false;
        parsed.data4[i] = static_cast<uint8_t>(value);
    }
    guid = parsed;
    return true;
}
