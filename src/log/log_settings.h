#pragma once
// The log configuration: the values of the registry key
// "SOFTWARE\Korvani\MERO-1\Log", kept in a TOML file under the same names.
//
//   LogLevel = 1                  # a 32-bit number; 0xFFFFFFFF (-1) = off
//   RemoteAddress = "192.168.1.20"
//   RemotePort = 10009            # a 32-bit number, low 16 bits used
//   LocalInterface = "192.168.1.5"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

constexpr char kLogSettingsPath[] = "/etc/kpx/log.toml";
// On Windows, under HKEY_LOCAL_MACHINE in the registry's 32-bit view.
constexpr char kLogRegistryKey[] = "SOFTWARE\\Korvani\\MERO-1\\Log";
constexpr char kLogSettingsPathVariable[] = "KPX_LOG_CONFIG";
constexpr uint32_t kDefaultLogPort = 10009;

// A value is absent when missing or of another type, as a registry value of
// the wrong type is: integers are 32-bit numbers (the full unsigned range is
// accepted, so 4294967295 reads as -1), strings are strings of at most 63
// bytes (the registry read uses a 64-byte buffer).
// Why a value that is there was read as absent: the log needs only the
// absence, a report to the operator names the cause.
enum class LogValueFault { OtherType, TooLong, OutOfRange };
struct UnreadLogValue {
    std::string name;  // "LogLevel", "RemotePort", ...
    LogValueFault fault = LogValueFault::OtherType;
};

struct LogSettings {
    std::optional<int32_t> logLevel;
    std::optional<std::string> remoteAddress;
    std::optional<uint32_t> remotePort;
    std::optional<std::string> localInterface;
    std::vector<UnreadLogValue> unread;  // present but absent above, in the order of the names
};

// A configuration larger than this is no configuration: reading it is
// refused rather than letting a stray file fill the memory.
constexpr size_t kMaxLogSettingsBytes = 64 * 1024;

// False when the text is not valid TOML.
bool ParseLogSettings(std::string_view toml, LogSettings& settings);

// How reading the configuration file went. Only a regular file is read (a
// link to one is fine): a directory, a FIFO or a device would fail, block the
// start or read without end.
enum class LogFileStatus { Read, CannotOpen, Directory, NotARegularFile, TooLarge, CannotRead, NotToml };
struct LogFileResult {
    LogFileStatus status = LogFileStatus::Read;
    int error = 0;  // errno for CannotOpen and CannotRead
};
LogFileResult LoadLogSettingsFile(const std::string& path, LogSettings& settings);

// False when the file is missing, unreadable, not a regular file, too large
// or not valid TOML.
bool ReadLogSettingsFile(const std::string& path, LogSettings& settings);

// KPX_LOG_CONFIG when set and not empty, else /etc/kpx/log.toml.
std::string LogSettingsPath();
