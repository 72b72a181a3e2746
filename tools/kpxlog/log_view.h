#pragma once
// How kpxlog shows the datagrams it receives: one line of text, or one JSON
// object, per datagram, with gaps in the numbering and the sender's loss
// notices called out.

#include <cstdint>
#include <span>
#include <string>

#include "log/log_record.h"

// The numbering seen so far.
struct SequenceTracker {
    bool started = false;
    uint16_t expected = 0;
};

struct ViewedDatagram {
    // "address:port" of the sender: anybody on the network may send a
    // line, so each shows where it came from. Empty when not known.
    std::string sender;
    bool valid = false;  // exactly one log record
    size_t size = 0;
    DecodedLogRecord record;
    // Signed distance from the expected sequence number: > 0 datagrams were
    // missed on the way, < 0 the numbering went back (a restarted sender).
    int32_t jump = 0;
    bool lossNotice = false;
    uint32_t lostCount = 0;
};

ViewedDatagram ViewDatagram(std::span<const uint8_t> datagram, SequenceTracker& tracker);

// The sender's "%d messages were lost" notice.
bool ParseLossNotice(const DecodedLogRecord& record, uint32_t& lostCount);

// "YYYY-MM-DD HH:MM:SS.mmm" in local time, or "?" for a time that has none.
std::string LocalTimeText(uint64_t fileTime);

// Control characters from the network never reach the terminal as such
// (base/printable_text.h: C0, DEL, C1 and the bidi controls escaped).
std::string EscapeForTerminal(const std::string& text);

// "a.b.c.d:port".
std::string SenderText(uint32_t address, uint16_t port);

// The text output: a gap line when the numbering jumped, then the record's
// line, each with the sender after the mark when it is known. Each line
// ends with "\n".
std::string FormatViewText(const ViewedDatagram& viewed);

// One JSON object and "\n".
std::string FormatViewJson(const ViewedDatagram& viewed);
