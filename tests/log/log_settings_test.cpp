/*
 * Follows the configuration from TOML text to a running or silent log. ParseLogSettings turns text
 * into optional values, the file functions add the checks on the file, and StartLogFromRegistry
 * goes the whole way from the path in the environment to the transmitter. The start tests write a
 * ConfigFile, point the variable at it with ScopedEnvironment, start the log and look at what
 * arrives at a UDP receiver. Environment and log are shared by the whole process, so the guards
 * must be in place before the start.
 */
#include "log/log_settings.h"
#include "log/log_start.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "log/log_capture.h"
#include "log/log_test_support.h"

namespace {

// An empty optional means the value reads as absent. This differs from an empty string, which
// LocalInterface keeps as a value of its own.
struct SettingsCase {
    const char* toml;
    std::optional<int32_t> logLevel;
    std::optional<std::string> remoteAddress;
    std::optional<uint32_t> remotePort;
    std::optional<std::string> localInterface;
};

// Numbers from 2^31 to 2^32 - 1 wrap into the negatives: 4294967294 - 4294967296 = -2. Beyond 32
// bits a level is absent, not wrapped. The port is not held to 16 bits at this stage, so 75545
// stays as it is. A string of 63 characters still fits with its terminator, one of 64 does not.
const SettingsCase kSettingsCases[] = {
    {"", {}, {}, {}, {}},
    {"LogLevel = 1\nRemoteAddress = \"10.0.0.7\"\nRemotePort = 10010\nLocalInterface = \"10.0.0.2\"", 1, "10.0.0.7",
     10010u, "10.0.0.2"},
    // Registry numbers are unsigned 32-bit words.
    {"LogLevel = 0xFFFFFFFF", -1, {}, {}, {}},
    {"LogLevel = 4294967294", -2, {}, {}, {}},
    {"LogLevel = -2", -2, {}, {}, {}},
    {"LogLevel = 4294967296", {}, {}, {}, {}},
    {"LogLevel = -2147483649", {}, {}, {}, {}},
    // Another type reads as absent.
    {"LogLevel = \"1\"", {}, {}, {}, {}},
    {"LogLevel = 1.0", {}, {}, {}, {}},
    {"LogLevel = true", {}, {}, {}, {}},
    {"RemoteAddress = 167772167", {}, {}, {}, {}},
    {"RemotePort = \"10010\"", {}, {}, {}, {}},
    {"RemotePort = 75545", {}, {}, 75545u, {}},
    {"LocalInterface = \"\"", {}, {}, {}, ""},
    {"LocalInterface = [\"10.0.0.2\"]", {}, {}, {}, {}},
    // The registry read has a 64-byte buffer.
    {"RemoteAddress = \"123456789012345678901234567890123456789012345678901234567890123\"",
     {},
     "123456789012345678901234567890123456789012345678901234567890123",
     {},
     {}},
    {"RemoteAddress = \"1234567890123456789012345678901234567890123456789012345678901234\"", {}, {}, {}, {}},
    // Names are the registry's, exactly.
    {"loglevel = 1\n[Log]\nLogLevel = 1", {}, {}, {}, {}},
};

// The destructor unsets the variable and does not bring back an earlier value, so guards for the
// same name should follow one another, not nest. The name is kept as a pointer and must outlive
// the guard.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const std::string& value) : name_(name) { ::setenv(name, value.c_str(), 1); }
    ~ScopedEnvironment() { ::unsetenv(name_); }

private:
    const char* name_;
};

class ConfigFile {
public:
    explicit ConfigFile(const std::string& text) {
        char pattern[] = "/tmp/kpx-log-test-XXXXXX";
        const int fd = ::mkstemp(pattern);
        // mkstemp writes the final name into the pattern, so the path can be taken only after the
        // call.
        path_ = pattern;
        if (fd >= 0) ::close(fd);
        // The stream is a temporary: it is flushed and closed at the end of this statement, so the
        // file is complete before a test reads it.
        std::ofstream(path_, std::ios::binary) << text;
    }
    ~ConfigFile() { std::remove(path_.c_str()); }
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

std::string Receiver(uint16_t port, const char* rest = "") {
    return "RemoteAddress = \"127.0.0.1\"\nRemotePort = " + std::to_string(port) + "\n" + rest;
}

}  // namespace

TEST(LogSettings, ValuesReadAsTheRegistryWouldReadThem) {
    for (const SettingsCase& test : kSettingsCases) {
        SCOPED_TRACE(test.toml);
        LogSettings settings;
        settings.logLevel = 77;  // parsing replaces whatever was there
        ASSERT_TRUE(ParseLogSettings(test.toml, settings));
        EXPECT_EQ(settings.logLevel, test.logLevel);
        EXPECT_EQ(settings.remoteAddress, test.remoteAddress);
        EXPECT_EQ(settings.remotePort, test.remotePort);
        EXPECT_EQ(settings.localInterface, test.localInterface);
    }
}

// The values read as absent keep their cause for a report; the log itself
// sees only the absence.
TEST(LogSettings, ValuesReadAsAbsentKeepWhy) {
    // The first row has no entry for port 99999, because a port above 65535 is still read as a
    // value. The order of the entries is compared as well.
    const struct {
        const char* toml;
        std::vector<std::pair<std::string, LogValueFault>> unread;
    } cases[] = {
        {"LogLevel = 1\nRemotePort = 99999", {}},
        {"LogLevel = \"1\"", {{"LogLevel", LogValueFault::OtherType}}},
        {"LogLevel = 4294967296\nRemotePort = true",
         {{"LogLevel", LogValueFault::OutOfRange}, {"RemotePort", LogValueFault::OtherType}}},
        {"RemoteAddress = \"1234567890123456789012345678901234567890123456789012345678901234\"",
         {{"RemoteAddress", LogValueFault::TooLong}}},
        {"LocalInterface = [\"10.0.0.2\"]", {{"LocalInterface", LogValueFault::OtherType}}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.toml);
        LogSettings settings;
        ASSERT_TRUE(ParseLogSettings(test.toml, settings));
        std::vector<std::pair<std::string, LogValueFault>> unread;
        for (const UnreadLogValue& value : settings.unread) unread.emplace_back(value.name, value.fault);
        EXPECT_EQ(unread, test.unread);
    }
}

TEST(LogSettings, MissingOrBrokenFileIsRefused) {
    LogSettings settings;
    EXPECT_FALSE(ParseLogSettings("LogLevel = = 1", settings));
    EXPECT_FALSE(ReadLogSettingsFile("/nonexistent/kpx/log.toml", settings));
    // The temporary ConfigFile lives until the end of the full expression, so its file still
    // exists while it is read and is gone afterwards.
    EXPECT_FALSE(ReadLogSettingsFile(ConfigFile("LogLevel = 1\nRemoteAddress = ").Path(), settings));
    ASSERT_TRUE(ReadLogSettingsFile(ConfigFile("LogLevel = 2").Path(), settings));
    EXPECT_EQ(settings.logLevel, 2);
}

// Only a regular file of a sane size is a configuration: a folder would
// fail the read, a FIFO block the start and a device read without end.
TEST(LogSettings, OnlyARegularFileOfSaneSizeIsRead) {
    char pattern[] = "/tmp/kpx-log-odd-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string folder = pattern;
    const std::string fifo = folder + "/fifo.toml";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ConfigFile good("LogLevel = 2");
    const std::string link = folder + "/link.toml";
    ASSERT_EQ(::symlink(good.Path().c_str(), link.c_str()), 0);
    ConfigFile large("LogLevel = 2\n#" + std::string(kMaxLogSettingsBytes, 'x') + "\n");
    // The text around the filler is 15 bytes long: 12 for the setting, two line feeds and the
    // hash. This file is therefore exactly kMaxLogSettingsBytes long and is read, while the one
    // above is 15 bytes over and is refused.
    ConfigFile largest("LogLevel = 2\n#" + std::string(kMaxLogSettingsBytes - 15, 'x') + "\n");
    const struct {
        std::string path;
        LogFileStatus status;
    } cases[] = {
        {folder, LogFileStatus::Directory},
        {fifo, LogFileStatus::NotARegularFile},
        {"/dev/zero", LogFileStatus::NotARegularFile},
        {large.Path(), LogFileStatus::TooLarge},
        {folder + "/missing.toml", LogFileStatus::CannotOpen},
        {link, LogFileStatus::Read},
        {largest.Path(), LogFileStatus::Read},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.path);
        LogSettings settings;
        // Both entry points must agree: the plain one returns true exactly when the detailed
        // status is Read.
        EXPECT_EQ(LoadLogSettingsFile(test.path, settings).status, test.status);
        EXPECT_EQ(ReadLogSettingsFile(test.path, settings), test.status == LogFileStatus::Read);
        if (test.status == LogFileStatus::Read) {
            EXPECT_EQ(settings.logLevel, 2);
        }
        // The start takes the same road and leaves the log off (the readable
        // ones name no receiver).
        ScopedEnvironment path(kLogSettingsPathVariable, test.path);
        StartLogFromRegistry();
        EXPECT_FALSE(LogActive());
    }
    ::unlink(link.c_str());
    ::unlink(fifo.c_str());
    ::rmdir(folder.c_str());
}

TEST(LogSettings, PathComesFromTheEnvironmentWhenSet) {
    ::unsetenv(kLogSettingsPathVariable);
    EXPECT_EQ(LogSettingsPath(), "/etc/kpx/log.toml");
    {
        // An empty variable counts as unset. The inner scope ends before the next guard starts,
        // because leaving it unsets the variable.
        ScopedEnvironment empty(kLogSettingsPathVariable, "");
        EXPECT_EQ(LogSettingsPath(), "/etc/kpx/log.toml");
    }
    ScopedEnvironment set(kLogSettingsPathVariable, "/tmp/elsewhere.toml");
    EXPECT_EQ(LogSettingsPath(), "/tmp/elsewhere.toml");
}

TEST_F(LogOverUdpTest, IncompleteConfigurationMakesNoSocketAndNoThread) {
    const std::string port = std::to_string(receiver_.Port());
    // In order: nothing set, level -1 written in two ways, a level of another type, no level, no
    // address, an address of another type, and a key given twice, which makes the whole file
    // invalid. Level -1 keeps the log off, although -2 starts it in the next test.
    const std::string cases[] = {
        "",
        "LogLevel = -1\n" + Receiver(receiver_.Port()),
        "LogLevel = 0xFFFFFFFF\n" + Receiver(receiver_.Port()),
        "LogLevel = \"1\"\n" + Receiver(receiver_.Port()),
        Receiver(receiver_.Port()),
        "LogLevel = 1\nRemotePort = " + port,
        "LogLevel = 1\nRemoteAddress = 2130706433\nRemotePort = " + port,
        "LogLevel = 1\n" + Receiver(receiver_.Port()) + "LogLevel = 2\n",  // not valid TOML
    };
    const size_t threads = ThreadCount();
    for (const std::string& text : cases) {
        SCOPED_TRACE(text);
        ConfigFile file(text);
        ScopedEnvironment path(kLogSettingsPathVariable, file.Path());
        // Counted after ConfigFile has closed its own descriptors, so a difference after the start
        // can come only from the log.
        const size_t descriptors = OpenDescriptorCount();
        StartLogFromRegistry();
        EXPECT_FALSE(LogActive());
        EXPECT_EQ(ThreadCount(), threads);
        EXPECT_EQ(OpenDescriptorCount(), descriptors);
    }
    ScopedEnvironment missing(kLogSettingsPathVariable, "/nonexistent/kpx/log.toml");
    StartLogFromRegistry();
    EXPECT_FALSE(LogActive());
    LogMessage(kLogError, "nobody listens");
    // The receiver has not been read until now, so a datagram sent by one of the earlier starts
    // would show up here too.
    EXPECT_TRUE(receiver_.ReceiveUntilQuiet(100).empty());
}

TEST_F(LogOverUdpTest, CompleteConfigurationStartsAndSaysHowItConnected) {
    const std::string port = std::to_string(receiver_.Port());
    const std::string enabledAuto = "Log message transmission enabled to 127.0.0.1 via interface <Auto> at level ";
    const struct {
        std::string toml;
        std::vector<std::string> expected;
    } cases[] = {
        {"LogLevel = 1\n" + Receiver(receiver_.Port()),
         {enabledAuto + "1", "Auto connected (Registry setup To: 127.0.0.1:" + port + ", level 1"}},
        {"LogLevel = 1\n" + Receiver(receiver_.Port(), "LocalInterface = \"\""),
         {enabledAuto + "1", "Auto connected (Registry setup To: 127.0.0.1:" + port + ", via , level 1"}},
        {"LogLevel = 1\n" + Receiver(receiver_.Port(), "LocalInterface = \"0.0.0.0\""),
         {enabledAuto + "1", "Auto connected (Registry setup To: 127.0.0.1:" + port + ", via 0.0.0.0, level 1"}},
        {"LogLevel = 1\n" + Receiver(receiver_.Port(), "LocalInterface = \"127.0.0.1\""),
         {"Log message transmission enabled to 127.0.0.1 via interface 127.0.0.1 at level 1",
          "Auto connected (Registry setup To: 127.0.0.1:" + port + ", via 127.0.0.1, level 1"}},
        {"LogLevel = 4294967294\n" + Receiver(receiver_.Port()),
         {enabledAuto + "-2", "Auto connected (Registry setup To: 127.0.0.1:" + port + ", level -2"}},
        // Level 2 keeps only the errors, and both lines are traces.
        {"LogLevel = 2\n" + Receiver(receiver_.Port()), {}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.toml);
        ConfigFile file(test.toml);
        ScopedEnvironment path(kLogSettingsPathVariable, file.Path());
        StartLogFromRegistry();
        EXPECT_TRUE(LogActive());
        LogMessage(kLogError, "error");
        // The log is stopped before the datagrams are collected and before the next case starts it
        // again with other settings.
        StopLog();
        std::vector<std::string> expected = test.expected;
        expected.push_back("error");
        EXPECT_EQ(TextsOf(receiver_.ReceiveUntilQuiet(200)), expected);
    }
}

TEST_F(LogOverUdpTest, PortOfAnotherTypeFallsBackTo10009) {
    ConfigFile file("LogLevel = 1\nRemoteAddress = \"127.0.0.1\"\nRemotePort = \"" + std::to_string(receiver_.Port()) +
                    "\"\n");
    ScopedEnvironment path(kLogSettingsPathVariable, file.Path());
    // The socket has to exist before the start, or the first datagrams would find no receiver. The
    // capture is set up beforehand for the same reason.
    UdpCollector defaultPort(kDefaultLogPort);
    ScopedLogCapture capture;
    StartLogFromRegistry();
    EXPECT_TRUE(capture.Contains("Auto connected (Registry setup To: 127.0.0.1:10009, level 1"));
    EXPECT_TRUE(receiver_.ReceiveUntilQuiet(100).empty()) << "nothing goes to the port in the string";
    // Another program may hold 10009; the capture above already shows the port.
    if (defaultPort.Ok()) {
        // At level 1 both start lines are sent, the "enabled" one and the "Auto connected" one,
        // which makes two datagrams.
        EXPECT_EQ(defaultPort.ReceiveUntilQuiet(200).size(), 2u);
    }
}
