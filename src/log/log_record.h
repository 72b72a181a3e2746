#pragma once
// One log record: a queued message and, byte for byte, the UDP datagram that
// carries it to the receiver.

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <type_traits>

constexpr size_t kLogRecordSize = 524;
constexpr size_t kLogTextSize = 512;
// The text field always keeps its terminating zero.
constexpr size_t kLogTextMaxLength = kLogTextSize - 1;

// Every field is a byte array: the record has no padding, the same bytes on
// every host, and its integers go through the little-endian helpers.
struct LogRecord {
    uint8_t level[2];
    uint8_t sequence[2];
    uint8_t fileTime[8];  // Windows FILETIME, low word first
    char text[kLogTextSize];
};
static_assert(sizeof(LogRecord) == kLogRecordSize);
static_assert(offsetof(LogRecord, level) == 0);
static_assert(offsetof(LogRecord, sequence) == 2);
static_assert(offsetof(LogRecord, fileTime) == 4);
static_assert(offsetof(LogRecord, text) == 12);
static_assert(std::is_trivially_copyable_v<LogRecord>);

void SetLogRecordLevel(LogRecord& record, uint16_t level);
void SetLogRecordSequence(LogRecord& record, uint16_t sequence);
void SetLogRecordFileTime(LogRecord& record, uint64_t fileTime);

// Formats into the text field of a zero-filled record. A longer text is cut
// to 511 bytes, and further back to the start of a UTF-8 sequence the cut
// would split, so the receiver never sees half a character.
void FormatLogRecordText(LogRecord& record, const char* format, va_list args)
    __attribute__((format(KPX_PRINTF_ARCHETYPE, 2, 0)));

std::span<const uint8_t, kLogRecordSize> LogRecordBytes(const LogRecord& record);

struct DecodedLogRecord {
    uint16_t level = 0;
    uint16_t sequence = 0;
    uint64_t fileTime = 0;
    std::string text;  // up to the first zero, at most 512 bytes
};

// A datagram off the network: false unless it is exactly one record.
bool DecodeLogRecord(std::span<const uint8_t> datagram, DecodedLogRecord& record);
