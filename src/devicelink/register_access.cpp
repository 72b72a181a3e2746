#include "devicelink/register_access.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "base/little_endian.h"
#include "devicelink/cypress_report.h"
#include "devicelink/register_map.h"
#include "devicelink/transaction_number.h"
#include "devicelink/transport.h"
#include "devicelink/usbdriver/usb_driver.h"
#include "devicelink/wire_message.h"
#include "log/log.h"

namespace {

void WriteHeader(std::span<uint8_t> message, uint32_t tag, uint32_t tns, uint32_t address, uint32_t count) {
    WriteLe32(message, kTagAt, tag);
    WriteLe32(message, kTnsAt, tns);
    WriteLe32(message, kAddressAt, address);
    WriteLe32(message, kCountAt, count);
}

// One request and its acknowledge. The request buffer doubles as the reply
// buffer; replyRoom bytes of it receive the reply. A missing endpoint fails
// like the transfer on it would.
enum class ExchangeResult { kOk, kSendFailed, kReceiveFailed };

ExchangeResult Exchange(const EndpointPair& pair, std::span<uint8_t> request, size_t replyRoom,
                        uint32_t address, uint32_t tns, uint32_t& receivedWords) {
    receivedWords = 0;
    if (!pair.out || !SendRequest(*pair.out, request)) return ExchangeResult::kSendFailed;
    if (!pair.in || !ReceiveReply(*pair.in, request.first(replyRoom), receivedWords, address, tns))
        return ExchangeResult::kReceiveFailed;
    return ExchangeResult::kOk;
}

}  // namespace

bool WriteRegister(const EndpointPair& pair, uint32_t address, uint32_t value) {
    std::array<uint8_t, kRegisterWriteWords * kWordBytes> message;
    const uint32_t tns = TakeTransactionNumber();
    WriteHeader(message, kTagRegisterWrite, tns, address, 1);
    WriteLe32(message, kPayloadAt, value);
    uint32_t receivedWords;
    switch (Exchange(pair, message, kRegisterWriteReplyWords * kWordBytes, address, tns, receivedWords)) {
        case ExchangeResult::kSendFailed:
            LogMessage(kLogError, "Error writing register %X value %X", address, value);
            return false;
        case ExchangeResult::kReceiveFailed:
            LogMessage(kLogError, "Error reading response after writing register %X value %X", address, value);
            return false;
        case ExchangeResult::kOk:
            break;
    }
    LogMessage(kLogTrace, "Written to register %X value %X", address, value);
    return true;
}

bool ReadWordRegister(const EndpointPair& pair, uint32_t address, uint32_t& value) {
    // Room for the five-word reply; the request is its first four words.
    std::array<uint8_t, kRegisterReadReplyWords * kWordBytes> message;
    const uint32_t tns = TakeTransactionNumber();
    WriteHeader(message, kTagRegisterRead, tns, address, 0);
    const std::span<uint8_t> request = std::span(message).first(kRegisterReadWords * kWordBytes);
    uint32_t receivedWords = 0;
    std::span<uint8_t> reply(message);
    if (!pair.out || !SendRequest(*pair.out, request)) {
        LogMessage(kLogError, "Error request reading register %X", address);
        return false;
    }
    if (!pair.in || !ReceiveReply(*pair.in, reply, receivedWords, address, tns)) {
        LogMessage(kLogError, "Error reading response after writing register 0x%X", address);
        return false;
    }
    if (receivedWords < kRegisterReadReplyWords) {
        LogMessage(kLogError, "Reply for register 0x%X read request is too short, %u of %u", address, receivedWords,
                   kRegisterReadReplyWords);
        return false;
    }
    const uint32_t read = ReadLe32(reply, kPayloadAt);
    LogMessage(kLogTrace, "Read from register %X value %02X", address, read);
    value = read;
    return true;
}

bool WriteFifoRegister(const EndpointPair& pair, std::span<const uint8_t> data) {
    // Zero-filled, so the trace shows zeros for data shorter than one word.
    std::array<uint8_t, kFifoWriteRequestBytes> message{};
    const uint32_t tns = TakeTransactionNumber();
    const size_t size = data.size();
    const uint32_t words = static_cast<uint32_t>(size / kWordBytes);
    WriteHeader(message, kTagFifoWrite, tns, FIFO_WR, words);
    if (size > kFifoWriteMaxBytes) {
        LogMessage(kLogError, "Too much data to write 0x%X", static_cast<unsigned>(std::min<size_t>(size, UINT32_MAX)));
        return false;
    }
    if (size > 0) std::memcpy(message.data() + kPayloadAt, data.data(), size);
    const std::span<uint8_t> request = std::span(message).first(kPayloadAt + words * kWordBytes);
    uint32_t receivedWords;
    switch (Exchange(pair, request, kFifoWriteReplyWords * kWordBytes, FIFO_WR, tns, receivedWords)) {
        case ExchangeResult::kSendFailed:
            LogMessage(kLogError, "Error writing FIFO register %X", FIFO_WR);
            return false;
        case ExchangeResult::kReceiveFailed:
            LogMessage(kLogError, "Error reading response after writing FIFO register %X", FIFO_WR);
            return false;
        case ExchangeResult::kOk:
            break;
    }
    LogMessage(kLogTrace, "Written to FIFO register %X: %02X %02X %02X %02X ... (%u bytes)", FIFO_WR,
               message[kPayloadAt], message[kPayloadAt + 1], message[kPayloadAt + 2], message[kPayloadAt + 3],
               static_cast<uint32_t>(size));
    return true;
}

bool ReadFifoData(const EndpointPair& pair, std::span<uint8_t> buffer, uint32_t& received) {
    received = 0;
    if (!pair.in || !pair.out) {
        LogMessage(kLogError, "Null end points in ReadFifoData, addr = %X", FIFO_RD);
        return false;
    }
    const size_t requested = buffer.size();
    const uint32_t tns = CurrentTransactionNumber();

    std::array<uint8_t, kFifoReadRequestWords * kWordBytes> request;
    WriteHeader(request, kTagFifoRead, tns, FIFO_RD, 1);
    WriteLe32(request, kPayloadAt, static_cast<uint32_t>(std::min<size_t>(requested, UINT32_MAX) / kWordBytes));
    int32_t sent = static_cast<int32_t>(request.size());
    const bool sentOk = pair.out->Transfer(request.data(), sent);
    if (!sentOk || sent != static_cast<int32_t>(request.size())) {
        CypressErrorReport("ReadFifoData OUT", *pair.out);
        LogMessage(kLogError, "error writing fifo: %i %X %X", sentOk ? 1 : 0, static_cast<unsigned>(sent), tns);
        return false;
    }
    // Checked only after sending: the device has the request either way.
    if (requested > kFifoReadMaxBytes) {
        LogMessage(kLogError, "Too much data to read %X", static_cast<unsigned>(std::min<size_t>(requested, UINT32_MAX)));
        return false;
    }

    std::array<uint8_t, kFifoReadReplyBytes> reply;
    // A reply shorter than its header must not show stale bytes as its fields.
    std::memset(reply.data(), 0, kPayloadAt);
    int32_t length = static_cast<int32_t>(reply.size());
    if (!pair.in->Transfer(reply.data(), length)) {
        CypressErrorReport("ReadFifoData IN", *pair.in);
        LogMessage(kLogError, "error response for writing fifo: %i", 0);
        return false;
    }
    const size_t replyBytes = length <= 0 ? 0 : std::min(static_cast<size_t>(length), reply.size());
    const uint32_t tag = ReadLe32(reply, kTagAt);
    if (tag != kTagAck) {
        LogMessage(kLogError, "Not an ACK response %X", tag);
        return false;
    }
    const uint32_t replyTns = ReadLe32(reply, kTnsAt);
    if (replyTns != tns) {
        LogMessage(kLogError, "ReadFifoData reg 0x%X TNS mismatch %d expected %d", FIFO_RD,
                   static_cast<int>(replyTns), static_cast<int>(tns));
        return false;
    }
    AdvanceTransactionNumber();

    if (replyBytes < kPayloadAt) {
        LogMessage(kLogError, "ReadFifoData reply too short, %u bytes", static_cast<uint32_t>(replyBytes));
        return false;
    }
    const uint32_t announced = ReadLe32(reply, kCountAt);
    const uint32_t carried = static_cast<uint32_t>((replyBytes - kPayloadAt) / kWordBytes);
    if (announced > carried) {
        LogMessage(kLogError, "ReadFifoData reply announces %u words but carries %u", announced, carried);
        return false;
    }
    const uint32_t fits = static_cast<uint32_t>(requested / kWordBytes);
    if (announced > fits) {
        LogMessage(kLogError, "ReadFifoData reply announces %u words, %u requested", announced, fits);
        return false;
    }
    const size_t bytes = size_t{announced} * kWordBytes;
    if (bytes > 0) std::memcpy(buffer.data(), reply.data() + kPayloadAt, bytes);
    received = static_cast<uint32_t>(bytes);
    return true;
}

bool ProbeDevice(const EndpointPair& pair) {
    if (!pair.in || !pair.out) return false;
    uint32_t value = 0;
    return ReadWordRegister(pair, FW_VERSION, value) && value != 0;
}
