/*
 * Carries datagrams over Windows Sockets, which the first Open in the process starts. Bind, SendTo
 * and Receive use the handle that Open stored, without checking it. Failures are reported from the
 * thread's last socket error, so the text is fetched directly after the failing call.
 */
#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstring>
#include <mutex>
#include <system_error>

#include "base/udp_socket.h"

namespace {

sockaddr_in Endpoint(uint32_t address, uint16_t port) {
    sockaddr_in endpoint{};
    endpoint.sin_family = AF_INET;
    endpoint.sin_port = htons(port);
    endpoint.sin_addr.s_addr = htonl(address);
    return endpoint;
}

// Must run before another socket call on this thread can replace the error code.
std::string SocketErrorText() { return std::system_category().message(WSAGetLastError()); }

// Windows Sockets, started once for the process and left running: the
// process's end releases it.
bool StartSockets() {
    // Threads that open their first sockets together wait here for a single WSAStartup. A failed
    // start is remembered too, as call_once does not run the function again.
    static std::once_flag once;
    static bool started = false;
    std::call_once(once, [] {
        WSADATA data{};
        started = WSAStartup(MAKEWORD(2, 2), &data) == 0;
    });
    return started;
}

}  // namespace

bool ParseIpv4Address(const char* text, uint32_t& address) {
    if (!text || !*text) return false;
    // inet_addr takes the shorthand forms; its failure value is also the
    // broadcast address, so that one is told apart by its text.
    const unsigned long converted = inet_addr(text);
    if (converted == INADDR_NONE && std::strcmp(text, "255.255.255.255") != 0) return false;
    address = ntohl(converted);
    return true;
}

// Refuses shorthand such as "127.1", and leaves address unchanged on failure.
bool ParseIpv4AddressStrict(const char* text, uint32_t& address) {
    in_addr converted{};
    if (!text || inet_pton(AF_INET, text, &converted) != 1) return false;
    address = ntohl(converted.s_addr);
    return true;
}

bool UdpSocket::Open(std::string& error) {
    Close();
    if (!StartSockets()) {
        error = SocketErrorText();
        return false;
    }
    // Not inherited by programs this one starts.
    const SOCKET created = WSASocketW(AF_INET, SOCK_DGRAM, IPPROTO_UDP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
    if (created == INVALID_SOCKET) {
        error = SocketErrorText();
        return false;
    }
    // INVALID_SOCKET has all bits set and would become -1, the same as kNone; the check above
    // keeps a stored handle distinct from a closed one.
    handle_ = static_cast<intptr_t>(created);
    return true;
}

bool UdpSocket::Bind(uint32_t address, uint16_t port, std::string& error) {
    const sockaddr_in local = Endpoint(address, port);
    if (::bind(static_cast<SOCKET>(handle_), reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        error = SocketErrorText();
        return false;
    }
    return true;
}

bool UdpSocket::SendTo(std::span<const uint8_t> bytes, uint32_t address, uint16_t port) const {
    const sockaddr_in receiver = Endpoint(address, port);
    const int sent =
        ::sendto(static_cast<SOCKET>(handle_), reinterpret_cast<const char*>(bytes.data()),
                 static_cast<int>(bytes.size()), 0, reinterpret_cast<const sockaddr*>(&receiver), sizeof receiver);
    // SOCKET_ERROR is -1, so a failed send compares unequal to any size.
    return sent == static_cast<int>(bytes.size());
}

long UdpSocket::Receive(std::span<uint8_t> buffer, std::string& error, Sender* sender) {
    sockaddr_in from{};
    int fromSize = sizeof from;
    const int size = ::recvfrom(static_cast<SOCKET>(handle_), reinterpret_cast<char*>(buffer.data()),
                                static_cast<int>(buffer.size()), 0, reinterpret_cast<sockaddr*>(&from), &fromSize);
    // With WSAEMSGSIZE the call reports failure although the sender and the start of the datagram
    // were delivered, so the sender is passed on in that case as well.
    if (sender && (size >= 0 || WSAGetLastError() == WSAEMSGSIZE))
        *sender = {ntohl(from.sin_addr.s_addr), ntohs(from.sin_port)};
    // A 1500-byte datagram read into 1024 bytes skips this return and gives 1024 below.
    if (size >= 0) return size;
    // A datagram larger than the buffer arrives cut, as on POSIX.
    if (WSAGetLastError() == WSAEMSGSIZE) return static_cast<long>(buffer.size());
    error = SocketErrorText();
    return -1;
}

void UdpSocket::Close() {
    if (handle_ == kNone) return;
    closesocket(static_cast<SOCKET>(handle_));
    // Lets Close run again, from Open or the destructor, without touching a handle already given
    // back.
    handle_ = kNone;
}
