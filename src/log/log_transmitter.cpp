#include "log/log_transmitter.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <system_error>

namespace {

constexpr char kAnyInterfaceLabel[] = "<Auto>";

// Dotted text to an IPv4 address, without any name lookup. inet_aton takes
// the same shorthand forms ("127.1") that the Windows conversion takes.
bool ConvertAddress(const char* text, in_addr& address) { return inet_aton(text, &address) != 0; }

void CopyLabel(char (&label)[32], const char* text) {
    std::strncpy(label, text, sizeof label - 1);
    label[sizeof label - 1] = '\0';
}

}  // namespace

int OpenLogTransmitter(const char* localInterface, const char* remoteAddress, uint32_t remotePort, int32_t level,
                       std::unique_ptr<LogTransmitter>& transmitter) {
    auto created = std::make_unique<LogTransmitter>();
    created->level = level;
    created->receiver.sin_family = AF_INET;
    created->receiver.sin_port = htons(static_cast<uint16_t>(remotePort));
    created->receiverValid = ConvertAddress(remoteAddress, created->receiver.sin_addr);
    TakeLogSendHook(created->sendHook, created->sendHookContext);

    created->socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (created->socket < 0) return kLogStartSocketFailed;

    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = 0;
    in_addr interface {};
    if (ConvertAddress(localInterface, interface) && interface.s_addr != 0) {
        local.sin_addr = interface;
        CopyLabel(created->interfaceLabel, localInterface);
    } else {
        local.sin_addr.s_addr = htonl(INADDR_ANY);
        CopyLabel(created->interfaceLabel, kAnyInterfaceLabel);
    }
    if (::bind(created->socket, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        ::close(created->socket);
        return kLogStartBindFailed;
    }

    try {
        created->thread = std::thread(RunLogSender, std::ref(*created));
    } catch (const std::system_error&) {
        ::close(created->socket);
        return kLogStartThreadFailed;
    }
    transmitter = std::move(created);
    return 0;
}

void CloseLogTransmitter(std::unique_ptr<LogTransmitter> transmitter) {
    transmitter->stop.store(true, std::memory_order_release);
    transmitter->thread.join();
    ::close(transmitter->socket);
}

void QueueLogRecord(LogTransmitter& transmitter, const LogRecord& record) {
    if (!transmitter.queue.Push(record)) transmitter.lost.fetch_add(1, std::memory_order_relaxed);
}
