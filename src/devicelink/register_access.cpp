/*
 * Performs register and FIFO access as pairs of one request and one acknowledge, matched by
 * transaction number. Register access and FIFO writes take a fresh number, then go through
 * SendRequest and ReceiveReply, which retry and check the acknowledge. The FIFO read transfers
 * directly on the endpoints, checks the reply itself and advances the number only once the reply
 * matches. All of them build their messages in local buffers, so the transaction counter is the
 * only state they share here.
 */
#include "devicelink/register_access.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "base/little_endian.h"
#include "base/wire_protocol.h"
#include "devicelink/cypress_report.h"
#include "devicelink/transaction_number.h"
#include "devicelink/transport.h"
#include "devicelink/usbdriver/usb_driver.h"
#include "log/log.h"

using namespace kpx;

namespace {

// One request and its acknowledge. The request buffer doubles as the reply
// buffer; replyRoom bytes of it receive the reply. A missing endpoint fails
// like the transfer on it would.
enum class ExchangeResult { kOk, kSendFailed, kReceiveFailed };

// The reply overwrites the start of the request, so the caller must not need those bytes
// afterwards. replyRoom must not exceed the request's length, since span::first requires that. The
// two failure results let callers log whether the request or the answer went wrong.
ExchangeResult Exchange(const EndpointPair& pair, std::span<uint8_t> request, size_t replyRoom, uint32_t address,
                        uint32_t tns, uint32_t& receivedWords) {
    receivedWords = 0;
    if (!pair.out || !SendRequest(*pair.out, request)) return ExchangeResult::kSendFailed;
    if (!pair.in || !ReceiveReply(*pair.in, request.first(replyRoom), receivedWords, address, tns))
        return ExchangeResult::kReceiveFailed;
    return ExchangeResult::kOk;
}

}  // namespace

// Success means that the device acknowledged this number and address. When only the reply fails,
// the request has already been sent, so false does not prove that the register kept its old value.
bool WriteRegister(const EndpointPair& pair, uint32_t address, uint32_t value) {
    std::array<uint8_t, wire::kRegisterWriteWords * wire::kWordBytes> message;
    const uint32_t tns = TakeTransactionNumber();
    wire::WriteMessageHeader(message, wire::kTagRegisterWrite, tns, address, 1);
    WriteLe32(message, wire::kPayloadAt, value);
    uint32_t receivedWords;
    switch (Exchange(pair, message, wire::kRegisterWriteReplyWords * wire::kWordBytes, address, tns, receivedWords)) {
        case ExchangeResult::kSendFailed:
            LogMessage(kLogError, "Error writing register %X value %X", address, value);
            return false;
        case ExchangeResult::kReceiveFailed:
            LogMessage(kLogError, "Error reading response after writing register %X value %X", address, value);
            return false;
        case ExchangeResult::kOk: break;
    }
    LogMessage(kLogTrace, "Written to register %X value %X", address, value);
    return true;
}

bool ReadWordRegister(const EndpointPair& pair, uint32_t address, uint32_t& value) {
    // Room for the five-word reply; the request is its first four words.
    std::array<uint8_t, wire::kRegisterReadReplyWords * wire::kWordBytes> message;
    const uint32_t tns = TakeTransactionNumber();
    wire::WriteMessageHeader(message, wire::kTagRegisterRead, tns, address, 0);
    // Exchange is not used here because it cuts the reply room out of the request, and this
    // request is one word shorter than its reply.
    const std::span<uint8_t> request = std::span(message).first(wire::kRegisterReadWords * wire::kWordBytes);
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
    // ReceiveReply accepts an acknowledge that holds only the header. Without this check, such a
    // reply would let leftover buffer content pass as the register's value.
    if (receivedWords < wire::kRegisterReadReplyWords) {
        LogMessage(kLogError, "Reply for register 0x%X read request is too short, %u of %u", address, receivedWords,
                   wire::kRegisterReadReplyWords);
        return false;
    }
    const uint32_t read = ReadLe32(reply, wire::kPayloadAt);
    LogMessage(kLogTrace, "Read from register %X value %02X", address, read);
    value = read;
    return true;
}

bool WriteFifoRegister(const EndpointPair& pair, std::span<const uint8_t> data) {
    // Only the header and the data are ever sent, so only the first data
    // word is cleared (the trace shows zeros for data shorter than a word):
    // clearing all 16 KiB would cost more than the rest of a 512-byte write.
    std::array<uint8_t, wire::kFifoWriteRequestBytes> message;
    std::memset(message.data() + wire::kPayloadAt, 0, wire::kWordBytes);
    // The number is taken before the size check, so a refused write uses one up too.
    const uint32_t tns = TakeTransactionNumber();
    const size_t size = data.size();
    // Division rounds down to whole words: 10 bytes give 2 words, so the header announces 2 and 8
    // data bytes are sent. The last 2 bytes are copied into the message but lie beyond the request
    // span.
    const uint32_t words = static_cast<uint32_t>(size / wire::kWordBytes);
    wire::WriteMessageHeader(message, wire::kTagFifoWrite, tns, reg::FIFO_WR, words);
    if (size > wire::kFifoWriteMaxBytes) {
        LogMessage(kLogError, "Too much data to write 0x%X", static_cast<unsigned>(std::min<size_t>(size, UINT32_MAX)));
        return false;
    }
    // An empty span may hold a null pointer, which memcpy must not be given even for zero bytes.
    if (size > 0) std::memcpy(message.data() + wire::kPayloadAt, data.data(), size);
    const std::span<uint8_t> request = std::span(message).first(wire::kPayloadAt + words * wire::kWordBytes);
    uint32_t receivedWords;
    switch (Exchange(pair, request, wire::kFifoWriteReplyWords * wire::kWordBytes, reg::FIFO_WR, tns, receivedWords)) {
        case ExchangeResult::kSendFailed:
            LogMessage(kLogError, "Error writing FIFO register %X", reg::FIFO_WR);
            return false;
        case ExchangeResult::kReceiveFailed:
            LogMessage(kLogError, "Error reading response after writing FIFO register %X", reg::FIFO_WR);
            return false;
        case ExchangeResult::kOk: break;
    }
    LogMessage(kLogTrace, "Written to FIFO register %X: %02X %02X %02X %02X ... (%u bytes)", reg::FIFO_WR,
               message[wire::kPayloadAt], message[wire::kPayloadAt + 1], message[wire::kPayloadAt + 2],
               message[wire::kPayloadAt + 3], static_cast<uint32_t>(size));
    return true;
}

// Each direction gets a single transfer, so a failed or mismatched reply ends the call at once.
// buffer is written only after all checks have passed.
bool ReadFifoData(const EndpointPair& pair, std::span<uint8_t> buffer, uint32_t& received) {
    received = 0;
    if (!pair.in || !pair.out) {
        LogMessage(kLogError, "Null end points in ReadFifoData, addr = %X", reg::FIFO_RD);
        return false;
    }
    const size_t requested = buffer.size();
    // The number is only looked at here: with the counter at 8 this request carries 8, and the
    // counter stays at 8 until the matching acknowledge arrives.
    const uint32_t tns = CurrentTransactionNumber();

    std::array<uint8_t, wire::kFifoReadRequestWords * wire::kWordBytes> request;
    wire::WriteMessageHeader(request, wire::kTagFifoRead, tns, reg::FIFO_RD, 1);
    // The clamp comes before the cast, so a huge buffer size cannot wrap to a small word count. A
    // 10-byte buffer asks for 2 words.
    WriteLe32(request, wire::kPayloadAt,
              static_cast<uint32_t>(std::min<size_t>(requested, UINT32_MAX) / wire::kWordBytes));
    const UsbTransferResult sent = pair.out->Transfer(request);
    // A transfer that succeeds but sends fewer bytes than the request also counts as a failure.
    if (!sent.Ok() || sent.length != request.size()) {
        CypressErrorReport("ReadFifoData OUT", sent);
        LogMessage(kLogError, "error writing fifo: %i %X %X", sent.Ok() ? 1 : 0, static_cast<unsigned>(sent.length),
                   tns);
        return false;
    }
    // Checked only after sending: the device has the request either way.
    if (requested > wire::kFifoReadMaxBytes) {
        LogMessage(kLogError, "Too much data to read %X",
                   static_cast<unsigned>(std::min<size_t>(requested, UINT32_MAX)));
        return false;
    }

    std::array<uint8_t, wire::kFifoReadReplyBytes> reply;
    // A reply shorter than its header must not show stale bytes as its fields.
    std::memset(reply.data(), 0, wire::kPayloadAt);
    const UsbTransferResult read = pair.in->Transfer(reply);
    if (!read.Ok()) {
        CypressErrorReport("ReadFifoData IN", read);
        LogMessage(kLogError, "error response for writing fifo: %i", 0);
        return false;
    }
    const size_t replyBytes = read.length;
    const uint32_t tag = ReadLe32(reply, wire::kTagAt);
    if (tag != wire::kTagAck) {
        LogMessage(kLogError, "Not an ACK response %X", tag);
        return false;
    }
    const uint32_t replyTns = ReadLe32(reply, wire::kTnsAt);
    if (replyTns != tns) {
        LogMessage(kLogError, "ReadFifoData reg 0x%X TNS mismatch %d expected %d", reg::FIFO_RD,
                   static_cast<int>(replyTns), static_cast<int>(tns));
        return false;
    }
    // The matching acknowledge uses up the number, even when the length checks below then refuse
    // the reply.
    AdvanceTransactionNumber();

    // This must precede the subtraction below, which is unsigned and would wrap to a huge word
    // count for a reply shorter than the header.
    if (replyBytes < wire::kPayloadAt) {
        LogMessage(kLogError, "ReadFifoData reply too short, %u bytes", static_cast<uint32_t>(replyBytes));
        return false;
    }
    const uint32_t announced = ReadLe32(reply, wire::kCountAt);
    const uint32_t carried = static_cast<uint32_t>((replyBytes - wire::kPayloadAt) / wire::kWordBytes);
    // A reply with 8 bytes after the header carries 2 words. If it announced 3, the copy would
    // include bytes that this transfer never delivered.
    if (announced > carried) {
        LogMessage(kLogError, "ReadFifoData reply announces %u words but carries %u", announced, carried);
        return false;
    }
    const uint32_t fits = static_cast<uint32_t>(requested / wire::kWordBytes);
    // This keeps the copy inside the caller's buffer: 10 bytes fit 2 words, so 3 announced words,
    // or 12 bytes, are refused.
    if (announced > fits) {
        LogMessage(kLogError, "ReadFifoData reply announces %u words, %u requested", announced, fits);
        return false;
    }
    // Fewer words than requested is a success, including none at all, so callers must go by
    // received and not by the buffer's size.
    const size_t bytes = size_t{announced} * wire::kWordBytes;
    if (bytes > 0) std::memcpy(buffer.data(), reply.data() + wire::kPayloadAt, bytes);
    received = static_cast<uint32_t>(bytes);
    return true;
}

bool ProbeDevice(const EndpointPair& pair) {
    // Testing the endpoints here gives a quiet false, where ReadWordRegister would log an error
    // for a missing one.
    if (!pair.in || !pair.out) return false;
    uint32_t value = 0;
    return ReadWordRegister(pair, reg::FW_VERSION, value) && value != 0;
}
