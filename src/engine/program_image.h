#pragma once
// Erasing one memory of the device and writing one image into it: size,
// address and destination registers, the erase wait, the data FIFO, the
// completion wait. The device must be in ISP mode. Runs on the job thread;
// reports through the JobReporter, adds what it sends to the session's
// bytesWritten and tells the reporter the job's byte counts.

#include <cstdint>

struct EndpointPair;
class JobReporter;
class WizardSession;

// Largest FIFO write of the data phase.
inline constexpr uint32_t kFifoChunkBytes = 512;
// Readings with STS_NF clear that end the data phase (the sixth in a row).
inline constexpr int kFifoFullReadings = 6;
inline constexpr uint32_t kFifoFullWaitMs = 20;
inline constexpr uint32_t kEchoWaitMs = 500;
// Status line and progress bar are updated after more than this many bytes.
inline constexpr uint32_t kProgressReportBytes = 10000;

// The text of a device error code; "Unknown error" from 12 on.
const char* IspErrorText(uint32_t code);

// How far one write got, for the job's account of the module's flash.
struct ProgramProgress {
    // The destination was written and the device did not show it refused:
    // the memory is being erased (or may be, when its status went unread).
    bool eraseStarted = false;
    uint32_t sent = 0;          // bytes of the image sent into the FIFO
};

// data null: erase only (over the padded size from address). The first
// blankBytes of the image go as 0xFF instead of its own bytes, without a
// copy of the image. True when the device confirmed the destination, erased,
// took every byte and reported completion without an error. Every failure
// has been shown when it returns. The waits poll at the session's
// operationTimeoutMs; the bytes sent count in its bytesWritten.
bool ProgramImage(WizardSession& session, JobReporter& reporter, const EndpointPair& pair, const uint8_t* data,
                  uint32_t size, uint32_t address, uint8_t destination, uint32_t blankBytes = 0,
                  ProgramProgress* progress = nullptr);
