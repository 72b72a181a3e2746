#pragma once
// The two primitives every exchange with an instrument goes through: a
// request written to a bulk OUT endpoint, retried back to back for up to
// 2000 ms, and its reply read from the matching IN endpoint, skipping stale
// and short replies. Both log their own failures and return false.

#include <cstdint>
#include <span>

class UsbEndpoint;

namespace kpx::devicelink {

constexpr uint32_t kTransportWindowMs = 2000;
constexpr uint32_t kReplyReadTimeOutMs = 250;

}  // namespace kpx::devicelink

// Sends the whole request (a run of words) on the OUT endpoint.
bool SendRequest(UsbEndpoint& out, std::span<uint8_t> request);

// Reads the acknowledge of the request that carried tns and address into
// reply, whose size is the room in bytes. receivedWords: the reply's length in
// whole words, 0 on failure.
bool ReceiveReply(UsbEndpoint& in, std::span<uint8_t> reply, uint32_t& receivedWords, uint32_t address, uint32_t tns);
