#pragma once
// The instrument's side of the wire: message tags, the register map, the
// ISP status word and the destination codes, declared once.
//
// A message is a sequence of 32-bit little-endian words: tag, tns, address,
// count, payload. Replies always carry the ACK tag; their word 3 is the
// number of payload words the operation concerned:
//   register write  -> ACK, tns, address, 1                 (16 bytes)
//   register read   -> ACK, tns, address, 1, value          (20 bytes)
//   FIFO write      -> ACK, tns, 0x15, words accepted       (16 bytes)
//   FIFO read       -> ACK, tns, 0x2A, m, m data words      (16 + 4m bytes)

#include <cstddef>
#include <cstdint>

constexpr uint32_t kSimTagRegisterWrite = 0x0B54570B;  // "WT"
constexpr uint32_t kSimTagRegisterRead = 0x0B44520B;   // "RD"
constexpr uint32_t kSimTagFifoWrite = 0x0B74770B;      // "wt"
constexpr uint32_t kSimTagFifoRead = 0x0B64720B;       // "rd"
constexpr uint32_t kSimTagAck = 0x0B43410B;            // "AC"

constexpr size_t kMessageHeaderBytes = 16;
constexpr size_t kMaxRequestBytes = 16384;
constexpr size_t kMaxReplyBytes = 4096;
constexpr uint32_t kMaxFifoReadWords = (kMaxReplyBytes - kMessageHeaderBytes) / 4;  // 1020

// Register map.
constexpr uint32_t kRegFwVersion = 0x00;    // FW_VERSION, UX version
constexpr uint32_t kRegUfVersion = 0x01;
constexpr uint32_t kRegFpgaSecondVersion = 0x02;
constexpr uint32_t kRegFpgaVersion = 0x03;  // BF version
constexpr uint32_t kRegIspCtrl = 0x10;      // bit 0 = ISP mode
constexpr uint32_t kRegIspAddr = 0x12;
constexpr uint32_t kRegIspSize = 0x13;
constexpr uint32_t kRegIspSts = 0x14;       // write: destination; read: status word
constexpr uint32_t kRegIspSpace = 0x15;     // read: free FIFO words; FIFO_WR
constexpr uint32_t kRegInfoCount = 0x24;
constexpr uint32_t kRegIspExit = 0x26;
constexpr uint32_t kRegInfoReady = 0x28;
constexpr uint32_t kRegFifoRd = 0x2A;
constexpr uint32_t kRegFpgaBase = 0x2B;
constexpr uint32_t kRegPdVersion = 0xE40;
constexpr uint32_t kRegPxVersion = 0x1140;

// ISP status word.
constexpr uint32_t kStsEchoMask = 0xFF;
constexpr uint32_t kStsStateShift = 8;
constexpr uint32_t kStsError = 0x2000;
constexpr uint32_t kStsNotFull = 0x4000;  // STS_NF
constexpr uint32_t kStsCodeShift = 16;
constexpr uint32_t kStsCounterShift = 24;

// States in bits 8-9.
constexpr uint32_t kStateIdle = 0;     // no operation; a finished one ends here
constexpr uint32_t kStateErasing = 1;
constexpr uint32_t kStateTakingData = 2;
constexpr uint32_t kStateFinishing = 3;

// Error codes of the status word (bits 16-23).
constexpr uint8_t kErrInvalidCommand = 1;   // "Invalid requested CMD"
constexpr uint8_t kErrOutOfMemory = 2;      // "Out of memory"
constexpr uint8_t kErrEraseTimeout = 3;     // "Erase timeout"
constexpr uint8_t kErrSizeTooLarge = 6;     // "Size too large"
constexpr uint8_t kErrNoPdController = 11;  // "No Power Delivery Controller"

// Destination codes (ISP_STS write).
constexpr uint8_t kDestUx = 0x01;       // USB controller firmware
constexpr uint8_t kDestUf = 0x02;
constexpr uint8_t kDestFpga = 0x03;     // FPGA flash: BF bitstream and series-6 main package
constexpr uint8_t kDestPd = 0x15;
constexpr uint8_t kDestHeader = 0x18;   // series-7/8 main package header file
constexpr uint8_t kDestPx = 0x20;

constexpr uint32_t kEraseBlockBytes = 0x10000;
constexpr uint32_t kFpgaHeaderBytes = 0x10000;
