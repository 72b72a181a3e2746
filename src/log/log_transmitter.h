#pragma once
// The remote log transmitter: the ring, the UDP socket and the sender thread
// that empties the ring into it. One exists per process while the log is on;
// log.cpp owns it.

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

#include "base/udp_socket.h"
#include "log/log_ring.h"
#include "log/log_sender.h"

// Configured levels with a meaning of their own.
constexpr int32_t kLogLevelOff = -1;
// Keeps every level and makes each log call pause 10 ms.
constexpr int32_t kLogLevelPaced = -2;
constexpr uint32_t kLogPacedPauseMs = 10;

constexpr int kLogStartSocketFailed = -1;
constexpr int kLogStartBindFailed = -2;
constexpr int kLogStartThreadFailed = -3;
constexpr int kLogStartAddressMissing = -4;
constexpr int kLogStartAlreadyRunning = -5;

struct LogTransmitter {
    LogRing queue;
    UdpSocket socket;
    int32_t level = 0;
    uint32_t receiverAddress = 0;
    uint16_t receiverPort = 0;
    // False when the receiver text did not convert: every send then fails.
    bool receiverValid = false;
    char interfaceLabel[32] = {};
    // Dropped since the last loss notice. Producers and the sender both
    // change it, only through atomic read-modify-writes, so no drop is
    // ever forgotten.
    std::atomic<uint32_t> lost{0};
    // The sender's count of records handed to the network; only the sender
    // advances it.
    std::atomic<uint32_t> sent{0};
    std::atomic<bool> stop{false};
    std::thread thread;
    // Tests only: sends go here instead of the socket.
    LogSendHook sendHook = nullptr;
    void* sendHookContext = nullptr;
};

// Makes the socket, binds it and starts the sender thread: 0, or one of the
// start failures above with nothing left behind.
int OpenLogTransmitter(const char* localInterface, const char* remoteAddress, uint32_t remotePort, int32_t level,
                       std::unique_ptr<LogTransmitter>& transmitter);

// Asks the sender to finish, waits until it has sent everything queued, and
// frees the transmitter.
void CloseLogTransmitter(std::unique_ptr<LogTransmitter> transmitter);

// Producers: queues a copy of the record, or counts it lost when full.
void QueueLogRecord(LogTransmitter& transmitter, const LogRecord& record);
