#pragma once
// Waiting until a running ISP operation of the device reaches a state, by
// polling ISP_STS and showing its progress counter. Gives up only when the
// counter stops moving for 150 polls, never on total time.

#include <cstdint>

struct EndpointPair;
class JobReporter;

// Bits of the ISP status word.
inline constexpr uint32_t kStsEchoMask = 0xFF;
inline constexpr uint32_t kStsStateShift = 8;
inline constexpr uint32_t kStsStateMask = 0x3;
inline constexpr uint32_t kStsError = 0x2000;
inline constexpr uint32_t STS_NF = 0x4000;
inline constexpr uint32_t kStsCodeShift = 16;
inline constexpr uint32_t kStsCounterShift = 24;

inline constexpr uint32_t kIspStateIdle = 0;      // no operation in progress: complete
inline constexpr uint32_t kIspStateTakesData = 2; // erase finished

// Polls per stall limit; the poll interval is operationTimeoutMs / this.
inline constexpr int kIspStallPolls = 150;

constexpr uint32_t IspState(uint32_t status) { return status >> kStsStateShift & kStsStateMask; }
constexpr uint32_t IspErrorCode(uint32_t status) { return status >> kStsCodeShift & 0xFF; }

// True once bits 8-9 equal wantedState. The status line shows `label`, a
// blank and the counter (wraps unfolded). Failures are logged to the pane.
// lastStatus, when given, receives the last status word read.
bool WaitForIspState(JobReporter& reporter, const EndpointPair& pair, uint32_t wantedState, const char* label,
                     uint32_t* lastStatus = nullptr);
