#pragma once
// The diagnostic log: leveled printf-style trace of the device traffic,
// queued in memory and sent by a sender thread as 524-byte UDP datagrams.
// Off unless configured; then a call costs one test.

#include <cstdint>

constexpr int kLogTrace = 1;
constexpr int kLogError = 2;

// Safe from any thread at any time, also before start and after stop. The
// text is not formatted when the log is off or the level is filtered out.
void LogMessage(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));

// True while messages are being kept (transmitter running or a test capture).
bool LogActive();

// Reads the log configuration file and starts the transmitter when it is complete.
void StartLogFromRegistry();

// 0 started or nothing to do; -1 socket; -2 bind; -3 thread; -4 missing
// address; -5 already running. Level -1 stops a running transmitter.
int StartLogTransmitter(const char* localInterface, const char* remoteAddress, uint32_t remotePort,
                        int32_t level);

// Sends everything queued, then stops the sender; the log is off afterwards.
void StopLog();
