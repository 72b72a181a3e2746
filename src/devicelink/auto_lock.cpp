/*
 * Turns a device id into one flat file name; distinct ids stay distinct because '%' is itself
 * escaped.
 */
#include "devicelink/auto_lock.h"

#include "base/format.h"

namespace {

bool Unescaped(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

}  // namespace

std::string LockFileName(const std::string& deviceId) {
    std::string name = "device-";
    for (char c : deviceId) {
        // Unsigned, or byte 0xE9 could sign-extend and print as %FFFFFFE9 instead of %E9.
        const unsigned char byte = static_cast<unsigned char>(c);
        if (Unescaped(byte))
            name.push_back(c);
        else
            name += Format("%%%02X", byte);
    }
    return name + ".lock";
}
