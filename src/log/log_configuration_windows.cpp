/*
 * Fills LogSettings from four values of one registry key and tells the operator when that key
 * exists only in the view that is not read. The two value readers turn a failed read or a wrong
 * type into an absent value, so ReadLogConfiguration fails only when the key itself cannot be
 * opened. Each function opens and closes the key for itself.
 */
#include <windows.h>

#include <cstring>

#include "log/log_configuration.h"

namespace {

// As the registry read's buffer: 64 bytes with the terminating zero.
constexpr DWORD kTextBufferBytes = 64;

std::optional<int32_t> ReadNumber(HKEY key, const char* name) {
    DWORD type = 0;
    DWORD value = 0;
    DWORD size = sizeof value;
    if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) != ERROR_SUCCESS ||
        type != REG_DWORD || size != sizeof value)
        return std::nullopt;
    // The 32 bits are kept and read as signed, so a stored 0xFFFFFFFF becomes -1, the level that
    // means off.
    return static_cast<int32_t>(value);
}

std::optional<std::string> ReadText(HKEY key, const char* name) {
    DWORD type = 0;
    char text[kTextBufferBytes] = {};
    DWORD size = sizeof text;
    // A longer value does not fit the buffer and reads as absent.
    if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(text), &size) != ERROR_SUCCESS ||
        type != REG_SZ)
        return std::nullopt;
    // The stored string need not end in a zero; the buffer's last byte is
    // kept for it.
    const size_t length = size >= sizeof text ? sizeof text - 1 : size;
    // The size counts a stored terminator: "abc" with its zero has size 4, and strnlen brings it
    // back to 3. A value filling all 64 bytes gives at most 63 characters.
    return std::string(text, strnlen(text, length));
}

}  // namespace

bool ReadLogConfiguration(LogSettings& settings) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kLogRegistryKey, 0, KEY_READ | KEY_WOW64_32KEY, &key) != ERROR_SUCCESS)
        return false;
    // Every field is assigned, absent values included, so nothing the caller had in these settings
    // survives a successful read.
    settings.logLevel = ReadNumber(key, "LogLevel");
    settings.remoteAddress = ReadText(key, "RemoteAddress");
    if (const std::optional<int32_t> port = ReadNumber(key, "RemotePort"))
        settings.remotePort = static_cast<uint32_t>(*port);
    else
        settings.remotePort.reset();
    settings.localInterface = ReadText(key, "LocalInterface");
    RegCloseKey(key);
    return true;
}

std::string LogConfigurationSource() {
    return std::string("HKEY_LOCAL_MACHINE\\") + kLogRegistryKey + " (32-bit view)";
}

std::string LogConfigurationMisplaced() {
    HKEY key = nullptr;
    // A key in the 32-bit view settles it: nothing counts as misplaced, even if the 64-bit view
    // has one too.
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kLogRegistryKey, 0, KEY_READ | KEY_WOW64_32KEY, &key) == ERROR_SUCCESS) {
        RegCloseKey(key);
        return {};
    }
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kLogRegistryKey, 0, KEY_READ | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS)
        return {};
    RegCloseKey(key);
    return std::string(
               "the key exists in the registry's 64-bit view, which is not read: write its values with "
               "\"reg add HKLM\\") +
           kLogRegistryKey + " /reg:32 ...\" (or under HKLM\\SOFTWARE\\WOW6432Node\\Korvani\\MERO-1\\Log)";
}
