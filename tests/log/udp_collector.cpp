/*
 * Receives log datagrams on the loopback address and decodes them into records. The constructor
 * sets up the socket, Receive waits for one datagram and notes the kernel's drop count, and
 * ReceiveUntilQuiet loops over it until the time or the limit runs out. The drop count is thus
 * current only up to the last datagram received.
 */
#include "log/udp_collector.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace {

// Larger than the kernel will grant unprivileged; it caps at rmem_max.
constexpr int kReceiveBufferBytes = 16 * 1024 * 1024;

}  // namespace

UdpCollector::UdpCollector(uint16_t port) {
    socket_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (socket_ < 0) return;
    const int size = kReceiveBufferBytes;
    ::setsockopt(socket_, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    const int on = 1;
    ::setsockopt(socket_, SOL_SOCKET, SO_RXQ_OVFL, &on, sizeof on);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    local.sin_port = htons(port);
    socklen_t length = sizeof local;
    // getsockname overwrites local with the bound address, which gives the real port when 0 was
    // asked for.
    if (::bind(socket_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        ::getsockname(socket_, reinterpret_cast<sockaddr*>(&local), &length) != 0) {
        ::close(socket_);
        // Makes Ok() false and keeps the destructor from closing the number again.
        socket_ = -1;
        return;
    }
    port_ = ntohs(local.sin_port);
}

UdpCollector::~UdpCollector() {
    if (socket_ >= 0) ::close(socket_);
}

bool UdpCollector::Receive(std::vector<uint8_t>& datagram, int timeoutMs) {
    pollfd ready{socket_, POLLIN, 0};
    // poll skips a negative descriptor, so a collector that failed to open waits out the time and
    // returns false.
    if (::poll(&ready, 1, timeoutMs) != 1) return false;
    datagram.resize(2048);
    iovec buffer{datagram.data(), datagram.size()};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(uint32_t))];
    msghdr message{};
    message.msg_iov = &buffer;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    const ssize_t size = ::recvmsg(socket_, &message, 0);
    if (size < 0) return false;
    // The kernel's figure is a running total for the socket, so it replaces drops_ rather than
    // adding to it.
    for (cmsghdr* header = CMSG_FIRSTHDR(&message); header; header = CMSG_NXTHDR(&message, header))
        if (header->cmsg_level == SOL_SOCKET && header->cmsg_type == SO_RXQ_OVFL)
            std::memcpy(&drops_, CMSG_DATA(header), sizeof drops_);
    datagram.resize(static_cast<size_t>(size));
    return true;
}

std::vector<ReceivedRecord> UdpCollector::ReceiveUntilQuiet(int quietMs, size_t limit) {
    std::vector<ReceivedRecord> records;
    std::vector<uint8_t> datagram;
    // The limit is tested first, so reaching it ends the loop without another wait.
    while (records.size() < limit && Receive(datagram, quietMs)) {
        ReceivedRecord received;
        received.size = datagram.size();
        DecodeLogRecord(datagram, received.record);
        records.push_back(std::move(received));
    }
    return records;
}

std::vector<ReceivedRecord> UdpCollector::ReceiveRecords(size_t count, int timeoutMs) {
    return ReceiveUntilQuiet(timeoutMs, count);
}

std::vector<std::string> TextsOf(const std::vector<ReceivedRecord>& records) {
    std::vector<std::string> texts;
    for (const auto& received : records) texts.push_back(received.record.text);
    return texts;
}
