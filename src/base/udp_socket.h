#pragma once
// An IPv4 UDP socket, for the log sender and kpxlog. Addresses and ports are
// in host byte order. The socket is closed with its object.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

// Dotted text to an address, without any name lookup. The shorthand forms
// ("127.1") are taken, as the Windows conversion takes them.
bool ParseIpv4Address(const char* text, uint32_t& address);

// Only the four-part dotted form.
bool ParseIpv4AddressStrict(const char* text, uint32_t& address);

class UdpSocket {
public:
    UdpSocket() = default;
    ~UdpSocket() { Close(); }
    UdpSocket(const UdpSocket&) = delete;
    UdpSocket& operator=(const UdpSocket&) = delete;

    // False with the system's error text.
    bool Open(std::string& error);
    bool Bind(uint32_t address, uint16_t port, std::string& error);
    // Whether the whole datagram went out.
    bool SendTo(std::span<const uint8_t> bytes, uint32_t address, uint16_t port) const;
    // The size of the next datagram (cut to the buffer), or -1 with the
    // error text. Waits until one arrives. With sender: where it came from.
    struct Sender {
        uint32_t address = 0;
        uint16_t port = 0;
    };
    long Receive(std::span<uint8_t> buffer, std::string& error, Sender* sender = nullptr);
    void Close();
    bool IsOpen() const { return handle_ != kNone; }

private:
    static constexpr intptr_t kNone = -1;
    intptr_t handle_ = kNone;  // the descriptor, or the Windows SOCKET
};
