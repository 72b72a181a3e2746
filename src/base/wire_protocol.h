#pragma once
// The instruments' bulk protocol, declared once for both sides of the wire:
// the device link that speaks it and the simulated instrument that answers.
//
// A message is a run of 32-bit little-endian words: tag, tns, address, count,
// then the payload of the operation. Replies always carry the ACK tag; their
// word 3 is the number of payload words the operation concerned:
//   register write  -> ACK, tns, address, 1                 (16 bytes)
//   register read   -> ACK, tns, address, 1, value          (20 bytes)
//   FIFO write      -> ACK, tns, 0x15, words accepted       (16 bytes)
//   FIFO read       -> ACK, tns, 0x2A, m, m data words      (16 + 4m bytes)

#include <cstddef>
#include <cstdint>
#include <span>

#include "base/little_endian.h"

namespace kpx::wire {

constexpr uint32_t kTagRegisterWrite = 0x0B54570B;  // "WT"
constexpr uint32_t kTagRegisterRead = 0x0B44520B;   // "RD"
constexpr uint32_t kTagFifoWrite = 0x0B74770B;      // "wt"
constexpr uint32_t kTagFifoRead = 0x0B64720B;       // "rd"
constexpr uint32_t kTagAck = 0x0B43410B;            // "AC", the only reply tag

// Byte offsets of the header words and the payload.
constexpr size_t kTagAt = 0;
constexpr size_t kTnsAt = 4;
constexpr size_t kAddressAt = 8;
constexpr size_t kCountAt = 12;
constexpr size_t kPayloadAt = 16;

constexpr uint32_t kHeaderWords = 4;
constexpr size_t kWordBytes = 4;
constexpr size_t kHeaderBytes = kHeaderWords * kWordBytes;

// Register write: header + value; the acknowledge is a bare header.
constexpr uint32_t kRegisterWriteWords = kHeaderWords + 1;
constexpr uint32_t kRegisterWriteReplyWords = kHeaderWords;
// Register read: bare header; the acknowledge carries the value as word 4.
constexpr uint32_t kRegisterReadWords = kHeaderWords;
constexpr uint32_t kRegisterReadReplyWords = kHeaderWords + 1;

// FIFO write: header + up to 16368 payload bytes, a 16384-byte request, the
// largest request there is.
constexpr uint32_t kFifoWriteMaxBytes = 16368;
constexpr size_t kFifoWriteRequestBytes = kPayloadAt + kFifoWriteMaxBytes;
constexpr uint32_t kFifoWriteReplyWords = kHeaderWords;

// FIFO read: header + wanted word count; the acknowledge carries word 3 = m
// and m data words in a reply of at most 4096 bytes, the largest reply there
// is. The host asks for at most 4076 bytes.
constexpr uint32_t kFifoReadRequestWords = kHeaderWords + 1;
constexpr uint32_t kFifoReadMaxBytes = 4076;
constexpr size_t kFifoReadReplyBytes = 4096;
constexpr uint32_t kFifoReadReplyMaxWords = (kFifoReadReplyBytes - kHeaderBytes) / kWordBytes;

// Bulk endpoint addresses: the command pair, and the data pair some
// instruments add.
constexpr uint8_t kCommandOutEndpoint = 0x01;
constexpr uint8_t kCommandInEndpoint = 0x81;
constexpr uint8_t kDataOutEndpoint = 0x03;
constexpr uint8_t kDataInEndpoint = 0x83;
constexpr uint8_t kEndpointInBit = 0x80;

// The four header words of a request or a reply, the same on both sides.
inline void WriteMessageHeader(std::span<uint8_t> message, uint32_t tag, uint32_t tns, uint32_t address,
                               uint32_t count) {
    WriteLe32(message, kTagAt, tag);
    WriteLe32(message, kTnsAt, tns);
    WriteLe32(message, kAddressAt, address);
    WriteLe32(message, kCountAt, count);
}

static_assert(kFifoWriteRequestBytes == 16384);
static_assert(kPayloadAt == kHeaderBytes);
static_assert(kFifoReadReplyMaxWords == 1020);

}  // namespace kpx::wire

// Register addresses, by the names the instruments' documentation gives them.
namespace kpx::reg {

constexpr uint32_t FW_VERSION = 0x00;  // USB controller firmware (UX) version; non-zero once it runs
constexpr uint32_t UF_VERSION = 0x01;
constexpr uint32_t FPGA_VERSION2 = 0x02;  // second FPGA version
constexpr uint32_t BF_VERSION = 0x03;     // FPGA bitstream version
constexpr uint32_t ISP_CTRL = 0x10;       // bit 0 = ISP mode; other bits kept by read-modify-write
constexpr uint32_t ISP_ADDR = 0x12;
constexpr uint32_t ISP_SIZE = 0x13;
constexpr uint32_t ISP_STS = 0x14;    // write: destination; read: status word
constexpr uint32_t ISP_SPACE = 0x15;  // read: free ISP FIFO words
constexpr uint32_t FIFO_WR = 0x15;    // the one FIFO write port, same address
constexpr uint32_t INFO_COUNT = 0x24;
constexpr uint32_t ISP_EXIT = 0x26;
constexpr uint32_t INFO_READY = 0x28;
constexpr uint32_t FIFO_RD = 0x2A;  // the one FIFO read port
constexpr uint32_t FPGA_BASE = 0x2B;
constexpr uint32_t PD_VERSION = 0xE40;
constexpr uint32_t PX_VERSION = 0x1140;

constexpr uint32_t kIspModeBit = 0x1;

struct RegisterEntry {
    uint32_t address;
    const char* name;
    const char* access;
};

// Each address next to its name and access, so that logs, tools and the
// simulator agree on them.
constexpr RegisterEntry kRegisterMap[] = {
    {FW_VERSION, "FW_VERSION", "read"},
    {UF_VERSION, "UF_VERSION", "read"},
    {FPGA_VERSION2, "FPGA_VERSION2", "read"},
    {BF_VERSION, "BF_VERSION", "read"},
    {ISP_CTRL, "ISP_CTRL", "read, write"},
    {ISP_ADDR, "ISP_ADDR", "write"},
    {ISP_SIZE, "ISP_SIZE", "write"},
    {ISP_STS, "ISP_STS", "write, read"},
    {ISP_SPACE, "ISP_SPACE / FIFO_WR", "read; FIFO write"},
    {INFO_COUNT, "INFO_COUNT", "read"},
    {ISP_EXIT, "ISP_EXIT", "write"},
    {INFO_READY, "INFO_READY", "read"},
    {FIFO_RD, "FIFO_RD", "FIFO read"},
    {FPGA_BASE, "FPGA_BASE", "read"},
    {PD_VERSION, "PD_VERSION", "read"},
    {PX_VERSION, "PX_VERSION", "read"},
};

// The map's name for an address, or null when it is not in the map.
constexpr const char* RegisterName(uint32_t address) {
    for (const RegisterEntry& entry : kRegisterMap)
        if (entry.address == address) return entry.name;
    return nullptr;
}

}  // namespace kpx::reg

// In-system programming: the ISP_STS status word, the destinations written to
// it, and the flash geometry behind them.
namespace kpx::isp {

constexpr uint32_t kStsEchoMask = 0xFF;  // bits 0-7: the destination being worked on
constexpr uint32_t kStsStateShift = 8;   // bits 8-9: the state below
constexpr uint32_t kStsStateMask = 0x3;
constexpr uint32_t kStsError = 0x2000;
constexpr uint32_t kStsNotFull = 0x4000;   // STS_NF: the data FIFO takes more
constexpr uint32_t kStsCodeShift = 16;     // bits 16-23: error code
constexpr uint32_t kStsCounterShift = 24;  // bits 24-31: progress counter

constexpr uint32_t kStateIdle = 0;  // no operation; a finished one ends here
constexpr uint32_t kStateErasing = 1;
constexpr uint32_t kStateTakingData = 2;
constexpr uint32_t kStateFinishing = 3;

// Error codes of the status word.
constexpr uint8_t kErrInvalidCommand = 1;   // "Invalid requested CMD"
constexpr uint8_t kErrOutOfMemory = 2;      // "Out of memory"
constexpr uint8_t kErrEraseTimeout = 3;     // "Erase timeout"
constexpr uint8_t kErrSizeTooLarge = 6;     // "Size too large"
constexpr uint8_t kErrNoPdController = 11;  // "No Power Delivery Controller"

// Destinations (ISP_STS write).
constexpr uint8_t kDestUx = 0x01;  // USB controller firmware
constexpr uint8_t kDestUf = 0x02;
constexpr uint8_t kDestFpga = 0x03;  // FPGA flash: BF bitstream and series-6 main package
constexpr uint8_t kDestPd = 0x15;
constexpr uint8_t kDestHeader = 0x18;  // series-7/8 main package header file
constexpr uint8_t kDestPx = 0x20;

constexpr uint32_t kEraseBlockBytes = 0x10000;
constexpr uint32_t kFpgaHeaderBytes = 0x10000;  // the FPGA flash's first block: the package header

}  // namespace kpx::isp
