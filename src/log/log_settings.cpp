#include "log/log_settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <toml++/toml.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "base/file_open_flags.h"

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

LogFileResult LoadLogSettingsFile(const std::string& path, LogSettings& settings) {
    // kOpenNoWait: opening a FIFO must not wait for a writer before fstat can
    // tell what it is.
    const int fd = ::open(path.c_str(), O_RDONLY | kOpenNoWait | kOpenPrivate);
    if (fd < 0) return {LogFileStatus::CannotOpen, errno};
    const struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat info {};
    if (::fstat(fd, &info) != 0) return {LogFileStatus::CannotRead, errno};
    if (S_ISDIR(info.st_mode)) return {LogFileStatus::Directory, 0};
    if (!S_ISREG(info.st_mode)) return {LogFileStatus::NotARegularFile, 0};
    if (info.st_size > static_cast<off_t>(kMaxLogSettingsBytes)) return {LogFileStatus::TooLarge, 0};
    // One byte more than allowed tells a file that grew since fstat.
    std::string text(kMaxLogSettingsBytes + 1, '\0');
    size_t size = 0;
    while (size < text.size()) {
        const ssize_t got = ::read(fd, text.data() + size, text.size() - size);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return {LogFileStatus::CannotRead, errno};
        if (got == 0) break;
        size += static_cast<size_t>(got);
    }
    if (size > kMaxLogSettingsBytes) return {LogFileStatus::TooLarge, 0};
    text.resize(size);
    if (!ParseLogSettings(text, settings)) return {LogFileStatus::NotToml, 0};
    return {};
}

bool ReadLogSettingsFile(const std::string& path, LogSettings& settings) {
    return LoadLogSettingsFile(path, settings).status == LogFileStatus::Read;
}

std::string LogSettingsPath() {
    const char* path = std::getenv(kLogSettingsPathVariable);
    return path && *path ? path : kLogSettingsPath;
}
