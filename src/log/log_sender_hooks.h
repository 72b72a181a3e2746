#pragma once
// Test and benchmark hooks: hold the log sender so that the queue fills
// exactly as the test writes it, with nothing taken out of it meanwhile.

#include <cstddef>
#include <cstdint>

// A hold takes effect at the sender's next turn; set it before
// StartLogTransmitter for an exact queue. StopLog lifts it, so that the
// sender can drain.
void HoldLogSender(bool hold);
bool LogSenderHeld();

// Records waiting in the queue of the running transmitter (0 when off).
size_t QueuedLogRecords();

// Sets the sender's count of records handed to the network (the next
// sequence number, before it is cut to 16 bits). Only while held.
void PresetLogSenderCount(uint32_t count);
