#pragma once
// Test and benchmark hooks into the log sender: hold it so that the queue
// fills exactly as the test writes it, and take the place of the network.

#include <cstddef>
#include <cstdint>

struct LogRecord;

// A hold takes effect at the sender's next turn; set it before
// StartLogTransmitter for an exact queue. StopLog lifts it, so that the
// sender can drain.
void HoldLogSender(bool hold);
bool LogSenderHeld();

// Lets a held sender send this many more datagrams, then holds it again: a
// test reads a long drain in portions its receive buffer can take.
void LetLogSenderSend(uint32_t datagrams);

// Records waiting in the queue of the running transmitter (0 when off).
size_t QueuedLogRecords();

// Sets the sender's count of records handed to the network (the next
// sequence number, before it is cut to 16 bits). Only while held.
void PresetLogSenderCount(uint32_t count);

// Replaces the socket send of transmitters started from now on: the hook runs
// on the sender thread and its result is taken as the send's. For tests that
// must account for every record, which a loaded machine's UDP receive buffer
// cannot promise. nullptr restores the socket.
using LogSendHook = bool (*)(const LogRecord& record, void* context);
void SetLogSendHook(LogSendHook hook, void* context);
