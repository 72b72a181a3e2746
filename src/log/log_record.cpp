/*
 * Builds log records for sending and decodes received ones. The setters write integers
 * little-endian into byte arrays, so the struct in memory already is the datagram and
 * LogRecordBytes returns a view that lives only as long as the record. Decoding checks the size
 * first, which keeps every field offset within bounds.
 */
#include "log/log_record.h"

#include <cstdio>
#include <cstring>

#include "base/little_endian.h"

namespace {

// Bytes a UTF-8 sequence takes, from its lead byte; 0 for a continuation
// byte or a byte that cannot start a sequence.
size_t Utf8SequenceLength(uint8_t lead) {
    if (lead < 0x80) return 1;
    if ((lead & 0xE0) == 0xC0) return 2;
    if ((lead & 0xF0) == 0xE0) return 3;
    if ((lead & 0xF8) == 0xF0) return 4;
    return 0;
}

bool IsUtf8Continuation(uint8_t byte) { return (byte & 0xC0) == 0x80; }

// After a cut at kLogTextMaxLength: drops the start of a UTF-8 sequence that
// did not fit. Only the last (up to four) bytes are looked at.
void DropSplitUtf8Tail(char* text) {
    size_t start = kLogTextMaxLength;
    size_t continuations = 0;
    // Three is the most continuation bytes a sequence can have. Afterwards start is one past the
    // byte that should be the lead.
    while (start > 0 && continuations < 3 && IsUtf8Continuation(static_cast<uint8_t>(text[start - 1]))) {
        --start;
        ++continuations;
    }
    if (start == 0) return;
    --start;
    const size_t length = Utf8SequenceLength(static_cast<uint8_t>(text[start]));
    // If the text ends in E2 82, the first two bytes of a three-byte sequence, continuations is 1
    // and 2 < 3, so both are zeroed. A complete sequence stays.
    if (length > 1 && continuations + 1 < length) std::memset(text + start, 0, kLogTextMaxLength - start);
}

}  // namespace

void SetLogRecordLevel(LogRecord& record, uint16_t level) { WriteLe16(record.level, 0, level); }

void SetLogRecordSequence(LogRecord& record, uint16_t sequence) { WriteLe16(record.sequence, 0, sequence); }

void SetLogRecordFileTime(LogRecord& record, uint64_t fileTime) { WriteLe64(record.fileTime, 0, fileTime); }

void FormatLogRecordText(LogRecord& record, const char* format, va_list args) {
    const int length = std::vsnprintf(record.text, kLogTextSize, format, args);
    // Formatting failed: whatever was written is cleared and the record carries an empty text.
    if (length < 0) {
        std::memset(record.text, 0, kLogTextSize);
        return;
    }
    // vsnprintf returns the length the whole text needs, not what it stored: 511 still fits, 512
    // is the first that was cut.
    if (static_cast<size_t>(length) > kLogTextMaxLength) DropSplitUtf8Tail(record.text);
}

std::span<const uint8_t, kLogRecordSize> LogRecordBytes(const LogRecord& record) {
    return std::span<const uint8_t, kLogRecordSize>(reinterpret_cast<const uint8_t*>(&record), kLogRecordSize);
}

bool DecodeLogRecord(std::span<const uint8_t> datagram, DecodedLogRecord& record) {
    if (datagram.size() != kLogRecordSize) return false;
    record.level = ReadLe16(datagram, offsetof(LogRecord, level));
    record.sequence = ReadLe16(datagram, offsetof(LogRecord, sequence));
    const size_t timeAt = offsetof(LogRecord, fileTime);
    record.fileTime = uint64_t{ReadLe32(datagram, timeAt)} | uint64_t{ReadLe32(datagram, timeAt + 4)} << 32;
    const auto text = datagram.subspan(offsetof(LogRecord, text), kLogTextSize);
    // A text without a zero ends at the field's end.
    size_t length = 0;
    while (length < text.size() && text[length] != 0) ++length;
    record.text.assign(reinterpret_cast<const char*>(text.data()), length);
    return true;
}
