#include "log/log_settings.h"

#include <toml++/toml.h>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace {

constexpr size_t kMaxSettingText = 63;

std::optional<int32_t> ReadNumber(const toml::table& table, std::string_view name) {
    const std::optional<int64_t> value = table[name].value_exact<int64_t>();
    if (!value || *value < INT32_MIN || *value > int64_t{UINT32_MAX}) return std::nullopt;
    return static_cast<int32_t>(static_cast<uint32_t>(*value));
}

std::optional<std::string> ReadText(const toml::table& table, std::string_view name) {
    std::optional<std::string> value = table[name].value_exact<std::string>();
    if (!value || value->size() > kMaxSettingText) return std::nullopt;
    return value;
}

bool ParseTable(std::string_view toml, toml::table& table) {
#if TOML_EXCEPTIONS
    try {
        table = toml::parse(toml);
    } catch (const toml::parse_error&) {
        return false;
    }
    return true;
#else
    toml::parse_result result = toml::parse(toml);
    if (!result) return false;
    table = std::move(result).table();
    return true;
#endif
}

}  // namespace

bool ParseLogSettings(std::string_view toml, LogSettings& settings) {
    toml::table table;
    if (!ParseTable(toml, table)) return false;
    settings.logLevel = ReadNumber(table, "LogLevel");
    settings.remoteAddress = ReadText(table, "RemoteAddress");
    if (const std::optional<int32_t> port = ReadNumber(table, "RemotePort"))
        settings.remotePort = static_cast<uint32_t>(*port);
    else
        settings.remotePort.reset();
    settings.localInterface = ReadText(table, "LocalInterface");
    return true;
}

bool ReadLogSettingsFile(const std::string& path, LogSettings& settings) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return false;
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (file.bad()) return false;
    return ParseLogSettings(text, settings);
}

std::string LogSettingsPath() {
    const char* path = std::getenv(kLogSettingsPathVariable);
    return path && *path ? path : kLogSettingsPath;
}
