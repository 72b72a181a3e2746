#include "devicelink/transport.h"

#include "base/clock.h"
#include "base/little_endian.h"
#include "base/wire_protocol.h"
#include "devicelink/cypress_report.h"
#include "devicelink/usbdriver/usb_driver.h"
#include "log/log.h"

using namespace kpx;

bool SendRequest(UsbEndpoint& out, std::span<uint8_t> request) {
    Clock& clock = ProcessClock();
    const uint32_t startTick = clock.TickMs();
    uint32_t attempts = 1;
    for (;;) {
        const UsbTransferResult sent = out.Transfer(request);
        if (sent.Ok()) {
            if (attempts > 1) LogMessage(kLogTrace, "Request sent after %u attempts", attempts);
            return true;
        }
        CypressErrorReport("SendRequest", sent);
        const uint32_t now = clock.TickMs();
        ++attempts;
        // Checked only after a failure, so the last try may start just before
        // the mark and end one endpoint time-out later.
        if (now - startTick > devicelink::kTransportWindowMs) {
            LogMessage(kLogError, "Request timeout, start tick:%u, now:%u, ep tmo:%u, tns:%u", startTick, now,
                       out.TimeOutMs(), ReadLe32(request, wire::kTnsAt));
            return false;
        }
    }
}

bool ReceiveReply(UsbEndpoint& in, std::span<uint8_t> reply, uint32_t& receivedWords, uint32_t address, uint32_t tns) {
    Clock& clock = ProcessClock();
    const uint32_t startTick = clock.TickMs();
    receivedWords = 0;
    size_t received = 0;
    for (;;) {
        in.SetTimeOutMs(devicelink::kReplyReadTimeOutMs);
        const UsbTransferResult read = in.Transfer(reply);
        if (read.Ok()) {
            received = read.length;
            // A short reply, or the answer to an earlier, abandoned request:
            // drop it and read on.
            if (received >= wire::kPayloadAt && ReadLe32(reply, wire::kTnsAt) == tns) break;
            // A device that only ever answers with such replies would keep us
            // here for good; give it the same window as a failing read.
            const uint32_t now = clock.TickMs();
            if (now - startTick > devicelink::kTransportWindowMs) {
                LogMessage(kLogError, "Reply timeout, start tick:%u, now:%u, ep tmo:%u, tns:%u", startTick, now,
                           in.TimeOutMs(), tns);
                return false;
            }
            continue;
        }
        CypressErrorReport("ReceiveReply", read);
        const uint32_t now = clock.TickMs();
        if (now - startTick > devicelink::kTransportWindowMs) {
            LogMessage(kLogError, "Reply timeout, start tick:%u, now:%u, ep tmo:%u, tns:%u", startTick, now,
                       in.TimeOutMs(), tns);
            return false;
        }
        LogMessage(kLogTrace, "RX TRACE: now:%u, len:%u", now, static_cast<uint32_t>(read.length));
    }
    const uint32_t tag = ReadLe32(reply, wire::kTagAt);
    if (tag != wire::kTagAck) {
        LogMessage(kLogError, "Not an ACK response 0x%X, tns:%u", tag, tns);
        return false;
    }
    const uint32_t replyAddress = ReadLe32(reply, wire::kAddressAt);
    if (replyAddress != address) {
        LogMessage(kLogError, "Invalid reply address 0x%X, expected 0x%X, tns:%u", replyAddress, address, tns);
        return false;
    }
    receivedWords = static_cast<uint32_t>(received / wire::kWordBytes);
    return true;
}
