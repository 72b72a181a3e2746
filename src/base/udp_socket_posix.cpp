/*
 * Carries datagrams over BSD sockets, with addresses and ports in host byte order outside and
 * swapped right at the system calls. Open has to succeed before Bind, SendTo or Receive, which
 * hand handle_ to the system unchecked.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/udp_socket.h"

namespace {

// Port 5000 (0x1388) is stored as the bytes 13 88, whatever the host's own order.
sockaddr_in Endpoint(uint32_t address, uint16_t port) {
    sockaddr_in endpoint{};
    endpoint.sin_family = AF_INET;
    endpoint.sin_port = htons(port);
    endpoint.sin_addr.s_addr = htonl(address);
    return endpoint;
}

}  // namespace

// "127.1" gives 0x7F000001; on failure address keeps its old value.
bool ParseIpv4Address(const char* text, uint32_t& address) {
    in_addr converted{};
    if (!text || inet_aton(text, &converted) == 0) return false;
    address = ntohl(converted.s_addr);
    return true;
}

// inet_pton returns 1 only for a full dotted address, so "127.1" fails here.
bool ParseIpv4AddressStrict(const char* text, uint32_t& address) {
    in_addr converted{};
    if (!text || inet_pton(AF_INET, text, &converted) != 1) return false;
    address = ntohl(converted.s_addr);
    return true;
}

bool UdpSocket::Open(std::string& error) {
    // Opening again first releases the earlier descriptor, which would otherwise leak.
    Close();
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    handle_ = fd;
    return true;
}

bool UdpSocket::Bind(uint32_t address, uint16_t port, std::string& error) {
    const sockaddr_in local = Endpoint(address, port);
    if (::bind(static_cast<int>(handle_), reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        error = std::strerror(errno);
        return false;
    }
    return true;
}

bool UdpSocket::SendTo(std::span<const uint8_t> bytes, uint32_t address, uint16_t port) const {
    const sockaddr_in receiver = Endpoint(address, port);
    const ssize_t sent = ::sendto(static_cast<int>(handle_), bytes.data(), bytes.size(), 0,
                                  reinterpret_cast<const sockaddr*>(&receiver), sizeof receiver);
    // A failed send returns -1, which matches no size.
    return sent == static_cast<ssize_t>(bytes.size());
}

long UdpSocket::Receive(std::span<uint8_t> buffer, std::string& error, Sender* sender) {
    while (true) {
        sockaddr_in from{};
        socklen_t fromSize = sizeof from;
        const ssize_t size = ::recvfrom(static_cast<int>(handle_), buffer.data(), buffer.size(), 0,
                                        reinterpret_cast<sockaddr*>(&from), &fromSize);
        // Zero is a valid empty datagram, not an end of stream.
        if (size >= 0) {
            if (sender) *sender = {ntohl(from.sin_addr.s_addr), ntohs(from.sin_port)};
            return static_cast<long>(size);
        }
        // A signal handler cut the wait short; the next round starts with a fresh fromSize, which
        // recvfrom overwrites.
        if (errno == EINTR) continue;
        error = std::strerror(errno);
        return -1;
    }
}

void UdpSocket::Close() {
    if (handle_ == kNone) return;
    ::close(static_cast<int>(handle_));
    // Makes a second Close, such as the destructor's, do nothing instead of closing a descriptor
    // number since reused.
    handle_ = kNone;
}
