#pragma once
// The sender thread that empties the transmitter's queue into the network,
// and its test and benchmark hooks: hold it so that the queue fills exactly as
// the test writes it, and take the place of the network.

#include <cstddef>
#include <cstdint>

struct LogRecord;
struct LogTransmitter;

// The sender thread's body.
void RunLogSender(LogTransmitter& transmitter);

// A hold takes effect at the sender's next turn; set it before
// StartLogTransmitter for an exact queue. StopLog lifts it, so that the
// sender can drain.
void HoldLogSender(bool hold);
bool LogSenderHeld();

// Lets a held sender send this many more datagrams, then holds it again: a
// test reads a long drain in portions its receive buffer can take.
void LetLogSenderSend(uint32_t datagrams);

// Replaces the socket send of transmitters started from now on: the hook runs
// on the sender thread and its result is taken as the send's. For tests that
// must account for every record, which a loaded machine's UDP receive buffer
// cannot promise. nullptr restores the socket.
using LogSendHook = bool (*)(const LogRecord& record, void* context);
void SetLogSendHook(LogSendHook hook, void* context);

// The hook installed by SetLogSendHook, for a new transmitter.
void TakeLogSendHook(LogSendHook& hook, void*& context);
