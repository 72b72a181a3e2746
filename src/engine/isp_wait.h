#pragma once
// Waiting until a running ISP operation of the device reaches a state, by
// polling ISP_STS and showing its progress counter. Gives up only when the
// counter stops moving for 150 polls, never on total time.

#include <cstdint>

#include "base/wire_protocol.h"

struct EndpointPair;
class JobReporter;

// Polls per stall limit; the poll interval is operationTimeoutMs / this.
inline constexpr int kIspStallPolls = 150;

// The poll interval for a session's operationTimeoutMs.
constexpr uint32_t IspPollMs(int32_t operationTimeoutMs) {
    return static_cast<uint32_t>(operationTimeoutMs) / kIspStallPolls;
}

constexpr uint32_t IspState(uint32_t status) { return status >> kpx::isp::kStsStateShift & kpx::isp::kStsStateMask; }
constexpr uint32_t IspErrorCode(uint32_t status) { return status >> kpx::isp::kStsCodeShift & 0xFF; }

// True once bits 8-9 equal wantedState, polling every pollMs. The status
// line shows `label`, a blank and the counter (wraps unfolded). Failures are
// logged to the pane. lastStatus, when given, receives the last status word
// read.
bool WaitForIspState(JobReporter& reporter, const EndpointPair& pair, uint32_t wantedState, const char* label,
                     uint32_t pollMs, uint32_t* lastStatus = nullptr);
