/*
 * Builds and tears down the transmitter, and queues records for it. OpenLogTransmitter fills in
 * the object, opens and binds the socket, and starts the thread last, so RunLogSender finds
 * everything ready. The caller's pointer is set only on success.
 */
#include "log/log_transmitter.h"

#include <cstring>
#include <system_error>

namespace {

constexpr char kAnyInterfaceLabel[] = "<Auto>";

// strncpy adds no terminator when text fills the 31 bytes, so the last byte is set by hand.
void CopyLabel(char (&label)[32], const char* text) {
    std::strncpy(label, text, sizeof label - 1);
    label[sizeof label - 1] = '\0';
}

}  // namespace

int OpenLogTransmitter(const char* localInterface, const char* remoteAddress, uint32_t remotePort, int32_t level,
                       std::unique_ptr<LogTransmitter>& transmitter) {
    auto created = std::make_unique<LogTransmitter>();
    created->level = level;
    // Cut to 16 bits: 75545 becomes 10009.
    created->receiverPort = static_cast<uint16_t>(remotePort);
    created->receiverValid = ParseIpv4Address(remoteAddress, created->receiverAddress);
    TakeLogSendHook(created->sendHook, created->sendHookContext);

    std::string error;
    if (!created->socket.Open(error)) return kLogStartSocketFailed;

    uint32_t local = 0;  // any interface
    if (ParseIpv4Address(localInterface, local) && local != 0) {
        CopyLabel(created->interfaceLabel, localInterface);
    } else {
        local = 0;
        CopyLabel(created->interfaceLabel, kAnyInterfaceLabel);
    }
    if (!created->socket.Bind(local, 0, error)) return kLogStartBindFailed;

    try {
        // The thread holds a reference to the object; moving the unique_ptr below does not change
        // its address.
        created->thread = std::thread(RunLogSender, std::ref(*created));
    } catch (const std::system_error&) {
        return kLogStartThreadFailed;
    }
    transmitter = std::move(created);
    return 0;
}

void CloseLogTransmitter(std::unique_ptr<LogTransmitter> transmitter) {
    transmitter->stop.store(true, std::memory_order_release);
    // Joined before the socket closes, because the sender may still be draining the queue into it.
    transmitter->thread.join();
    transmitter->socket.Close();
}

void QueueLogRecord(LogTransmitter& transmitter, const LogRecord& record) {
    if (!transmitter.queue.Push(record)) transmitter.lost.fetch_add(1, std::memory_order_relaxed);
}
