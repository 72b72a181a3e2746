// The kpxlog program itself, run as a child process on loopback.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "log/log_record.h"
#include "record_time.h"

namespace {

// Starts kpxlog as a child, sends it one hand-built record over UDP and compares its JSON line
// exactly; a second test checks the exit status for a refused command line. The port is found and
// the pipe made before the fork, so that both processes know them. The parent then sends until a
// whole line comes back, and only then collects the exit status.
uint16_t FreeLoopbackPort() {
    const int probe = ::socket(AF_INET, SOCK_DGRAM, 0);
    // The port stays 0, which asks the kernel for a free one; getsockname reads it back.
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof local;
    ::bind(probe, reinterpret_cast<sockaddr*>(&local), sizeof local);
    ::getsockname(probe, reinterpret_cast<sockaddr*>(&local), &length);
    ::close(probe);
    return ntohs(local.sin_port);
}

}  // namespace

TEST(KpxlogProgram, PrintsAJsonLineForADatagramAndStopsAfterTheCount) {
    const uint16_t port = FreeLoopbackPort();
    ASSERT_NE(port, 0);
    int output[2];
    ASSERT_EQ(::pipe(output), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::dup2(output[1], STDOUT_FILENO);
        const std::string portText = std::to_string(port);
        // The only variable the child gets, so the printed time does not depend on the machine's
        // time zone.
        char* const environment[] = {const_cast<char*>("TZ=UTC"), nullptr};
        ::execle(KPXLOG_PROGRAM, "kpxlog", "--bind", "127.0.0.1", "--port", portText.c_str(), "--json", "--count", "1",
                 static_cast<char*>(nullptr), environment);
        ::_exit(127);
    }
    ::close(output[1]);

    LogRecord record{};
    SetLogRecordLevel(record, 2);
    SetLogRecordSequence(record, 42);
    SetLogRecordFileTime(record, kFileTime);
    std::snprintf(record.text, sizeof record.text, "probe");
    const auto bytes = LogRecordBytes(record);
    // Bound first, so the test knows the address kpxlog must name.
    const int sender = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    from.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t fromLength = sizeof from;
    ASSERT_EQ(::bind(sender, reinterpret_cast<sockaddr*>(&from), sizeof from), 0);
    ::getsockname(sender, reinterpret_cast<sockaddr*>(&from), &fromLength);
    sockaddr_in receiver{};
    receiver.sin_family = AF_INET;
    receiver.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    receiver.sin_port = htons(port);
    // The child listens at some point after it starts; until a line comes
    // back, the datagram is sent again.
    std::string line;
    // At most 250 waits of 20 ms, about five seconds.
    for (int attempt = 0; attempt < 250 && line.find('\n') == std::string::npos; ++attempt) {
        ::sendto(sender, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&receiver), sizeof receiver);
        pollfd ready{output[0], POLLIN, 0};
        if (::poll(&ready, 1, 20) == 1) {
            char chunk[1024];
            const ssize_t size = ::read(output[0], chunk, sizeof chunk);
            // Zero means end of file: the child has gone. The parent sees this only because it
            // closed its own write end.
            if (size <= 0) break;
            line.append(chunk, static_cast<size_t>(size));
        }
    }
    ::close(sender);
    ::close(output[0]);
    int status = 0;
    // Without a line the child may still be waiting for a datagram, and waitpid would block.
    if (line.find('\n') == std::string::npos) ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
    // Without a line break npos + 1 wraps to 0, so an empty string is compared and the check
    // fails.
    EXPECT_EQ(line.substr(0, line.find('\n') + 1),
              "{\"from\":\"127.0.0.1:" + std::to_string(ntohs(from.sin_port)) + "\",\"seq\":42,\"time\":\"2023-11-14 22:13:20.250\",\"filetime\":" + std::to_string(kFileTime) +
                  ",\"level\":2,\"text\":\"probe\"}\n");
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(KpxlogProgram, RefusesANonsenseCommandLine) {
    // std::system returns a wait status, so the exit code has to be unpacked.
    const int status = std::system(KPXLOG_PROGRAM " --port 0 2>/dev/null");
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 2);
}
