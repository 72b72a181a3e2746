#pragma once
// The request/reply layout of the instruments' bulk protocol, declared once.
// A message is a run of 32-bit little-endian words: tag, tns, address, count,
// then the payload of the operation.

#include <cstddef>
#include <cstdint>

constexpr uint32_t kTagRegisterWrite = 0x0B54570B;  // "WT"
constexpr uint32_t kTagRegisterRead = 0x0B44520B;   // "RD"
constexpr uint32_t kTagFifoWrite = 0x0B74770B;      // "wt"
constexpr uint32_t kTagFifoRead = 0x0B64720B;       // "rd"
constexpr uint32_t kTagAck = 0x0B43410B;            // "AC", the only reply tag accepted

// Byte offsets of the header words and the payload.
constexpr size_t kTagAt = 0;
constexpr size_t kTnsAt = 4;
constexpr size_t kAddressAt = 8;
constexpr size_t kCountAt = 12;
constexpr size_t kPayloadAt = 16;

constexpr uint32_t kHeaderWords = 4;
constexpr size_t kWordBytes = 4;

// Register write: header + value; the acknowledge is a bare header.
constexpr uint32_t kRegisterWriteWords = kHeaderWords + 1;
constexpr uint32_t kRegisterWriteReplyWords = kHeaderWords;
// Register read: bare header; the acknowledge carries the value as word 4.
constexpr uint32_t kRegisterReadWords = kHeaderWords;
constexpr uint32_t kRegisterReadReplyWords = kHeaderWords + 1;

// FIFO write: header + up to 16368 payload bytes, a 16384-byte request.
constexpr uint32_t kFifoWriteMaxBytes = 16368;
constexpr size_t kFifoWriteRequestBytes = kPayloadAt + kFifoWriteMaxBytes;
constexpr uint32_t kFifoWriteReplyWords = kHeaderWords;

// FIFO read: header + wanted word count; the acknowledge carries word 3 = m
// and m data words in a reply of at most 4096 bytes.
constexpr uint32_t kFifoReadRequestWords = kHeaderWords + 1;
constexpr uint32_t kFifoReadMaxBytes = 4076;
constexpr size_t kFifoReadReplyBytes = 4096;

static_assert(kFifoWriteRequestBytes == 16384);
static_assert(kPayloadAt == kHeaderWords * kWordBytes);
static_assert(kFifoReadReplyBytes - kPayloadAt == 1020 * kWordBytes);
