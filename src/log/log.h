#pragma once
// The diagnostic log: leveled printf-style trace of the device traffic,
// queued in memory and sent by a sender thread as 524-byte UDP datagrams.
// Off unless configured; then a call costs one test.

#include <cstddef>
#include <cstdint>

constexpr int kLogTrace = 1;
constexpr int kLogError = 2;

// Safe from any thread at any time, also before start and after stop. The
// text is not formatted when the log is off or the level is filtered out.
void LogMessage(int level, const char* format, ...) __attribute__((format(KPX_PRINTF_ARCHETYPE, 2, 3)));

// True while messages are being kept (transmitter running or a test capture).
bool LogActive();

// 0 started or nothing to do; -1 socket; -2 bind; -3 thread; -4 missing
// address; -5 already running. Level -1 stops a running transmitter.
int StartLogTransmitter(const char* localInterface, const char* remoteAddress, uint32_t remotePort, int32_t level);

// Sends everything queued, then stops the sender; the log is off afterwards.
void StopLog();

// True while the process's transmitter runs (a test capture alone does not count).
bool LogTransmitterRunning();

// Tests and benchmarks (log/log_sender.h holds the sender's own hooks).
// Records waiting in the queue of the running transmitter (0 when off).
size_t QueuedLogRecords();
// Sets the sender's count of records handed to the network (the next
// sequence number, before it is cut to 16 bits). Only while held.
void PresetLogSenderCount(uint32_t count);
