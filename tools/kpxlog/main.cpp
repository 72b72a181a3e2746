// kpxlog: receives the diagnostic log datagrams and prints them, for an
// operator watching an update.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "log_view.h"
#include "receiver_options.h"

namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
// Larger than any record, so an oversized datagram shows as such instead of
// being cut to a valid-looking one.
constexpr size_t kReceiveBufferSize = 2048;

int OpenReceiver(const ReceiverOptions& options) {
    const int receiver = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (receiver < 0) return -1;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(options.port);
    inet_pton(AF_INET, options.bindAddress.c_str(), &local.sin_addr);
    if (::bind(receiver, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        const int error = errno;
        ::close(receiver);
        errno = error;
        return -1;
    }
    return receiver;
}

}  // namespace

int main(int argc, char** argv) {
    ReceiverOptions options;
    std::string error;
    if (!ParseReceiverOptions(std::vector<std::string>(argv + 1, argv + argc), options, error)) {
        std::fprintf(stderr, "kpxlog: %s\n%s", error.c_str(), kReceiverUsage);
        return kExitUsage;
    }
    if (options.help) {
        std::fputs(kReceiverUsage, stdout);
        return 0;
    }
    const int receiver = OpenReceiver(options);
    if (receiver < 0) {
        std::fprintf(stderr, "kpxlog: cannot listen on %s:%u: %s\n", options.bindAddress.c_str(), options.port,
                     std::strerror(errno));
        return kExitFailure;
    }

    SequenceTracker tracker;
    std::vector<uint8_t> datagram(kReceiveBufferSize);
    for (uint64_t received = 0; options.count == 0 || received < options.count;) {
        const ssize_t size = ::recv(receiver, datagram.data(), datagram.size(), 0);
        if (size < 0) {
            if (errno == EINTR) continue;
            std::fprintf(stderr, "kpxlog: receive failed: %s\n", std::strerror(errno));
            ::close(receiver);
            return kExitFailure;
        }
        const ViewedDatagram viewed =
            ViewDatagram(std::span<const uint8_t>(datagram.data(), static_cast<size_t>(size)), tracker);
        const std::string line = options.json ? FormatViewJson(viewed) : FormatViewText(viewed);
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fflush(stdout);
        ++received;
    }
    ::close(receiver);
    return 0;
}
