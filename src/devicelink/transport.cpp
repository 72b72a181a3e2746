#include "devicelink/transport.h"

#include <algorithm>

#include "base/clock.h"
#include "base/little_endian.h"
#include "devicelink/cypress_report.h"
#include "devicelink/usbdriver/usb_driver.h"
#include "devicelink/wire_message.h"
#include "log/log.h"

namespace {

// What a transfer moved, bounded to the buffer it was given: a backend that
// reports more (or a negative length) must not make us read past it.
size_t MovedBytes(int32_t length, size_t room) {
    if (length <= 0) return 0;
    return std::min(static_cast<size_t>(length), room);
}

}  // namespace

bool SendRequest(UsbEndpoint& out, std::span<uint8_t> request) {
    Clock& clock = ProcessClock();
    const uint32_t startTick = clock.TickMs();
    uint32_t attempts = 1;
    for (;;) {
        int32_t length = static_cast<int32_t>(request.size());
        if (out.Transfer(request.data(), length)) {
            if (attempts > 1) LogMessage(kLogTrace, "Request sent after %u attempts", attempts);
            return true;
        }
        CypressErrorReport("SendRequest", out);
        const uint32_t now = clock.TickMs();
        ++attempts;
        // Checked only after a failure, so the last try may start just before
        // the mark and end one endpoint time-out later.
        if (now - startTick > kTransportWindowMs) {
            LogMessage(kLogError, "Request timeout, start tick:%u, now:%u, ep tmo:%u, tns:%u", startTick, now,
                       out.TimeOutMs(), ReadLe32(request, kTnsAt));
            return false;
        }
    }
}

bool ReceiveReply(UsbEndpoint& in, std::span<uint8_t> reply, uint32_t& receivedWords, uint32_t address,
                  uint32_t tns) {
    Clock& clock = ProcessClock();
    const uint32_t startTick = clock.TickMs();
    receivedWords = 0;
    size_t received = 0;
    for (;;) {
        in.SetTimeOutMs(kReplyReadTimeOutMs);
        int32_t length = static_cast<int32_t>(reply.size());
        const bool ok = in.Transfer(reply.data(), length);
        if (ok) {
            received = MovedBytes(length, reply.size());
            // A short reply, or the answer to an earlier, abandoned request:
            // drop it and read on.
            if (received >= kPayloadAt && ReadLe32(reply, kTnsAt) == tns) break;
            // A device that only ever answers with such replies would keep us
            // here for good; give it the same window as a failing read.
            const uint32_t now = clock.TickMs();
            if (now - startTick > kTransportWindowMs) {
                LogMessage(kLogError, "Reply timeout, start tick:%u, now:%u, ep tmo:%u, tns:%u", startTick, now,
                           in.TimeOutMs(), tns);
                return false;
            }
            continue;
        }
        CypressErrorReport("ReceiveReply", in);
        const uint32_t now = clock.TickMs();
        if (now - startTick > kTransportWindowMs) {
            LogMessage(kLogError, "Reply timeout, start tick:%u, now:%u, ep tmo:%u, tns:%u", startTick, now,
                       in.TimeOutMs(), tns);
            return false;
        }
        LogMessage(kLogTrace, "RX TRACE: now:%u, len:%u", now, static_cast<uint32_t>(length));
    }
    const uint32_t tag = ReadLe32(reply, kTagAt);
    if (tag != kTagAck) {
        LogMessage(kLogError, "Not an ACK response 0x%X, tns:%u", tag, tns);
        return false;
    }
    const uint32_t replyAddress = ReadLe32(reply, kAddressAt);
    if (replyAddress != address) {
        LogMessage(kLogError, "Invalid reply address 0x%X, expected 0x%X, tns:%u", replyAddress, address, tns);
        return false;
    }
    receivedWords = static_cast<uint32_t>(received / kWordBytes);
    return true;
}
