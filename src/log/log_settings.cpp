/*
 * Turns TOML text into LogSettings and loads that text from a file. LoadLogSettingsFile opens the
 * path, checks what was opened, reads it under a size limit and passes the text to
 * ParseLogSettings. There each value is looked up by name; one that does not fit stays empty and
 * is noted in unread, without failing the parse. ReadLogSettingsFile reduces the detailed result
 * to a bool.
 */
#include "log/log_settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <toml++/toml.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "base/file_access.h"
#include "base/file_open_flags.h"

namespace {

constexpr size_t kMaxSettingText = 63;

// A missing key returns empty without an entry in unread; only a value that is present but
// unusable is noted there.
std::optional<int32_t> ReadNumber(const toml::table& table, std::string_view name,
                                  std::vector<UnreadLogValue>& unread) {
    const toml::node* node = table.get(name);
    if (node == nullptr) return std::nullopt;
    // value_exact does not convert, so 1.0 or "1" counts as OtherType.
    const std::optional<int64_t> value = node->value_exact<int64_t>();
    if (!value) {
        unread.push_back({std::string(name), LogValueFault::OtherType});
        return std::nullopt;
    }
    if (*value < INT32_MIN || *value > int64_t{UINT32_MAX}) {
        unread.push_back({std::string(name), LogValueFault::OutOfRange});
        return std::nullopt;
    }
    // Keeps the low 32 bits: 4294967294 and -2 both come out as -2.
    return static_cast<int32_t>(static_cast<uint32_t>(*value));
}

std::optional<std::string> ReadText(const toml::table& table, std::string_view name,
                                    std::vector<UnreadLogValue>& unread) {
    const toml::node* node = table.get(name);
    if (node == nullptr) return std::nullopt;
    std::optional<std::string> value = node->value_exact<std::string>();
    if (!value) {
        unread.push_back({std::string(name), LogValueFault::OtherType});
        return std::nullopt;
    }
    // Counts bytes, not characters: 63 pass, 64 are refused.
    if (value->size() > kMaxSettingText) {
        unread.push_back({std::string(name), LogValueFault::TooLong});
        return std::nullopt;
    }
    return value;
}

// toml++ reports a syntax error by exception or in its result, depending on TOML_EXCEPTIONS; both
// become false here, with table left as it was.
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
    // Reached only after a successful parse, so invalid TOML leaves the caller's settings
    // untouched.
    settings.unread.clear();
    settings.logLevel = ReadNumber(table, "LogLevel", settings.unread);
    settings.remoteAddress = ReadText(table, "RemoteAddress", settings.unread);
    // The cast back undoes the signed form: 4000000000 comes from ReadNumber as -294967296 and is
    // stored as 4000000000 again.
    if (const std::optional<int32_t> port = ReadNumber(table, "RemotePort", settings.unread))
        settings.remotePort = static_cast<uint32_t>(*port);
    else
        settings.remotePort.reset();
    settings.localInterface = ReadText(table, "LocalInterface", settings.unread);
    return true;
}

LogFileResult LoadLogSettingsFile(const std::string& path, LogSettings& settings) {
    // kOpenNoWait: opening a FIFO must not wait for a writer before fstat can
    // tell what it is.
    const int fd = OpenFileDescriptor(path, O_RDONLY | kOpenNoWait | kOpenPrivate);
    if (fd < 0) return {LogFileStatus::CannotOpen, errno};
    // Closes fd on every return below. The returned errno is copied before this destructor runs,
    // so close cannot change it.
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
    // read may deliver less than asked, so it repeats until end of file or a full buffer.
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
