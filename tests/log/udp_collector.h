#pragma once
// A UDP receiver on 127.0.0.1 and an ephemeral port, for the log's tests.
// Waits here are real time: the sender thread runs on real time.

#include <cstdint>
#include <string>
#include <vector>

#include "log/log_record.h"

struct ReceivedRecord {
    size_t size = 0;  // bytes in the datagram
    DecodedLogRecord record;
};

class UdpCollector {
public:
    // Port 0: an ephemeral port.
    explicit UdpCollector(uint16_t port = 0);
    ~UdpCollector();
    UdpCollector(const UdpCollector&) = delete;
    UdpCollector& operator=(const UdpCollector&) = delete;

    bool Ok() const { return socket_ >= 0; }
    uint16_t Port() const { return port_; }

    // The next datagram, waiting at most timeoutMs; false on time-out.
    bool Receive(std::vector<uint8_t>& datagram, int timeoutMs);
    // Everything until no datagram has come for quietMs, or `limit` arrived.
    std::vector<ReceivedRecord> ReceiveUntilQuiet(int quietMs, size_t limit = SIZE_MAX);
    // Exactly `count` datagrams, each within timeoutMs of the one before.
    std::vector<ReceivedRecord> ReceiveRecords(size_t count, int timeoutMs = 5000);

    // Datagrams the kernel dropped because this socket's buffer was full:
    // those are lost outside the log, so tests that count must know them.
    uint32_t KernelDrops() const { return drops_; }

private:
    int socket_ = -1;
    uint16_t port_ = 0;
    uint32_t drops_ = 0;
};

std::vector<std::string> TextsOf(const std::vector<ReceivedRecord>& records);
